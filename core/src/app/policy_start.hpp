#pragma once

#include <string>

namespace nb::app {

// Begins the background client-policy fetch for a usable key; returns at once.
void start_policy_fetch(const std::string& key);

}  // namespace nb::app
