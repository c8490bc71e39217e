#pragma once

#include <nlohmann/json.hpp>
#include <optional>

namespace nb {

// The value, or null when there is none: how every optional field reaches the page.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace nb
