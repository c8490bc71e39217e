#include "app/runtime.hpp"

#include <memory>
#include <nlohmann/json.hpp>

#include "common/thread.hpp"

namespace nb::app {

void spawn_blocking(std::function<Answer()> body, std::string abnormal_message, Responder respond) {
    struct Task {
        std::function<Answer()> body;
        std::string abnormal_message;
        Responder respond;
    };
    auto task =
        std::make_shared<Task>(std::move(body), std::move(abnormal_message), std::move(respond));
    try {
        Thread([task] {
            std::optional<Answer> answer;
            try {
                answer = task->body();
            } catch (...) {
                answer.reset();
            }
            task->respond(answer ? std::move(*answer) : Answer(fail(task->abnormal_message)));
        }).detach();
    } catch (...) {  // no thread (or no memory for one): the page still gets its answer
        task->respond(fail(task->abnormal_message));
    }
}

}  // namespace nb::app
