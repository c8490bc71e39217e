#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "updater/minisign.hpp"

// The launcher's self-updater: it reads the release feed, compares versions, downloads a
// release, checks its minisign signature against the build's public key, swaps the installed
// program for the new one and starts it. Failure texts of this module are diagnostics for tests
// and developers; the update commands replace them with the user-facing messages.
namespace nb::updater {

// Where the feed lives and what the running program is. Every field can be replaced in tests.
struct Config {
    // Feed URL with "{{target}}" and "{{arch}}" still in it.
    std::string endpoint;
    // Base64 of the minisign .pub file that releases must be signed with.
    std::string public_key;
    // The running version, in semantic-version form.
    std::string current_version;
    // The running install: the .app bundle on macOS, the program folder on Linux. Empty means
    // "wherever this process was started from".
    std::filesystem::path install_location;
    std::string target;  // "darwin" or "linux"
    std::string arch;    // "x86_64", "aarch64"
};

// The build's settings: the update host's feed, the compiled-in key and version, this machine.
Config default_config();

std::string_view current_target();
std::string_view current_arch();

// The endpoint with both placeholders filled.
std::string feed_url(const Config& config);

// One release as the feed describes it, reduced to this machine's entry.
struct Release {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature;  // base64 of the .minisig file
};

// Reads a release manifest: "version", optional "notes" and "pub_date", and either a
// "platforms" object whose "{target}-{arch}" entry has "url" and "signature", or a top-level
// "url" and "signature".
Result<Release> parse_manifest(std::string_view json, std::string_view platform_key);

// A release newer than the running one, with what its download and install need.
struct Update {
    Release release;
    Config config;
    PublicKey key;
    std::chrono::seconds download_timeout{300};
};

class Checker {
  public:
    // Asks the feed. Nothing when the feed offers no newer version (also for status 204).
    Result<std::optional<Update>> check() const;

  private:
    friend Result<Checker> make_checker(const Config&, std::chrono::seconds);
    Config config_;
    PublicKey key_;
    std::string url_;
    std::chrono::seconds timeout_{10};
};

// Fails when the endpoint is not an https URL, the key cannot be read or the running version
// is not a semantic version.
Result<Checker> make_checker(const Config& config, std::chrono::seconds timeout);

// Called for every received piece: its length and the announced total when there is one.
using ChunkCallback = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;

// Largest release accepted; the archive is held in memory until it is verified.
inline constexpr std::size_t max_release_bytes = 512u * 1024 * 1024;

// Downloads the release within its time limit and returns its bytes once the signature holds.
Result<std::string> download(const Update& update, const ChunkCallback& on_chunk,
                             const std::function<void()>& on_finished);

}  // namespace nb::updater
