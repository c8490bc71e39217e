#pragma once

#include <httplib.h>

#include <filesystem>
#include <nlohmann/json.hpp>

namespace nb::dev_service {

// The usage answer of a key with a monthly quota, a five-hour and a weekly window and a daily
// plan; the five-hour window is the tightest in dollars.
nlohmann::ordered_json usage_answer();

// A client policy that a development build accepts: its service address, a small catalog.
nlohmann::ordered_json policy_answer();

// Adds the service's routes. With a data directory, its files are served by path first.
// False when the data directory cannot be served.
bool add_routes(httplib::Server& server, const std::filesystem::path& data_dir = {});

}  // namespace nb::dev_service
