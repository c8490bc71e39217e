#include "app/policy_start.hpp"

namespace nb::app {

// The client-policy module is not part of the build yet; until it is, there is nothing to
// start and settings, saving and launching go on without a policy, as they must anyway.
void start_policy_fetch(const std::string&) {}

}  // namespace nb::app
