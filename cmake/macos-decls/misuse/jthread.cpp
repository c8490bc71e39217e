// expect: no member named 'jthread' in namespace 'std'
#include <thread>

void run_and_join() {
#ifdef NB_MISUSE
    std::jthread worker([] {});
#else
    std::thread worker([] {});
    worker.join();
#endif
}
