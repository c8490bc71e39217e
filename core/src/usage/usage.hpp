#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "nb_build_settings.hpp"

namespace nb::usage {

// What the page shows: dollars left under the tightest limit (or the wallet), the share of
// that limit left, today's cost, and which limit it was. Absent values are written as null.
struct Usage {
    std::optional<double> remaining_usd;
    std::optional<double> remaining_percent;
    std::optional<double> today_usd;
    std::string basis;

    bool operator==(const Usage&) const = default;
};

// The bridge record, members in field order.
nlohmann::ordered_json to_json(const Usage& usage);

// Reduces the service's answer (already known to carry isValid true) to a Usage record.
Usage parse(const nlohmann::json& answer);

inline constexpr long connect_timeout_seconds = 8;
inline constexpr long total_timeout_seconds = 20;
inline constexpr std::size_t body_limit = 1024 * 1024;

// Asks the usage endpoint under base_url once for a key that has passed the key form check,
// and answers the reduced record or one message. The time limit is a parameter only so that
// tests need not wait the full twenty seconds.
Result<Usage> fetch(std::string_view key, std::string_view base_url = nb::build::service_base_url,
                    long total_timeout = total_timeout_seconds);

}  // namespace nb::usage
