// expect: 'to_chars' is unavailable
#include <charconv>

bool write_number(char* first, char* last, double value) {
#ifdef NB_MISUSE
    return std::to_chars(first, last, value).ec == std::errc();
#else
    return std::to_chars(first, last, static_cast<long long>(value)).ec == std::errc();
#endif
}
