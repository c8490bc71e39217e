#include "app/policy_start.hpp"

#include "optional_models/cache.hpp"

namespace nb::app {

void start_policy_fetch(const std::string& key) {
    optional_models::start(key);
}

}  // namespace nb::app
