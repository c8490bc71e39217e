#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace nb {

// The current user's home: HOME when set and not empty, otherwise the user database's entry
// for the real user id.
Result<std::filesystem::path> home();

}  // namespace nb
