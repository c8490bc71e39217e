#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/environment.hpp"

namespace nb::platform {

inline constexpr std::size_t download_piece_bytes = 131'072;  // 128 KiB

// Decides which "下载中" events a download emits: one per change of the whole percent, and a
// single percent-less event when the percent stops being computable. The event sent when the
// response is accepted does not count as a previous event.
class DownloadProgress {
  public:
    explicit DownloadProgress(std::optional<std::uint64_t> announced) : announced_(announced) {}

    // After a piece brought the received total to total: true when a "下载中" event is due,
    // whose percent is then percent() (empty for an event without percent).
    bool update(std::uint64_t total);
    std::optional<std::uint8_t> percent() const { return last_; }

  private:
    std::optional<std::uint64_t> announced_;
    bool emitted_ = false;
    std::optional<std::uint8_t> last_;
};

struct DownloadedImage {
    std::filesystem::path file;
    std::string sha256;  // lower-case hexadecimal
    std::uint64_t size = 0;
};

// Receives the percent of each "下载中" event (empty: no percent).
using DownloadSink = std::function<void(std::optional<std::uint8_t>)>;

// Downloads the image into "installer.dmg" in dir, digesting it on the way and syncing it to
// the disk before it answers. product names the application in the failure messages.
Result<DownloadedImage> download_image(const DownloadSettings& settings,
                                       const std::filesystem::path& dir, std::string_view product,
                                       const DownloadSink& downloading);

}  // namespace nb::platform
