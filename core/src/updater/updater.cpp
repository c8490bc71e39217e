#include "updater/updater.hpp"

#include <nlohmann/json.hpp>
#include <vector>

#include "common/json.hpp"
#include "nb_build_settings.hpp"
#include "net/http.hpp"
#include "updater/install.hpp"
#include "updater/version.hpp"

namespace nb::updater {
namespace {

constexpr std::size_t max_feed_bytes = 1024 * 1024;

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos)) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

Result<std::string> text_member(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return fail(std::string("missing ") + name);
    return it->get<std::string>();
}

std::optional<std::string> optional_text(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::string_view current_target() {
#if defined(__APPLE__)
    return "darwin";
#elif defined(__linux__)
    return "linux";
#else
#error "unsupported operating system"
#endif
}

std::string_view current_arch() {
    return feed_name(running_architecture());
}

Config default_config(Architecture arch) {
    Config config;
    config.endpoint = std::string(build::update_host) + "/updates/{{target}}-{{arch}}.json";
    config.public_key = std::string(build::update_public_key);
    config.current_version = std::string(build::version);
    config.target = std::string(current_target());
    config.arch = std::string(feed_name(arch));
    // Resolved now, while the running program is still where it was started from.
    if (auto location = running_install_location()) config.install_location = *location;
    return config;
}

std::string platform_key(const Config& config) {
    return config.target + "-" + config.arch;
}

bool runs_here(std::string_view platform, const Config& config) {
    if (platform == platform_key(config)) return true;
    return platform == universal_darwin_platform && config.target == "darwin";
}

std::optional<ReleaseClaim> parse_trusted_comment(std::string_view comment) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= comment.size()) {
        auto end = comment.find(' ', start);
        if (end == std::string_view::npos) end = comment.size();
        if (end == start) return std::nullopt;  // empty word: leading, trailing or doubled space
        words.emplace_back(comment.substr(start, end - start));
        start = end + 1;
    }
    if (words.size() != 3) return std::nullopt;
    return ReleaseClaim{words[0], words[1], words[2]};
}

std::string trusted_comment(std::string_view version, std::string_view platform) {
    return std::string(release_product) + " " + std::string(version) + " " + std::string(platform);
}

Status check_claim(const Update& update, std::string_view trusted_comment) {
    auto claim = parse_trusted_comment(trusted_comment);
    if (!claim) return fail("the trusted comment is not \"<product> <version> <platform>\"");
    if (claim->product != release_product) return fail("the release is for " + claim->product);
    if (!runs_here(claim->platform, update.config))
        return fail("the release is built for " + claim->platform);
    if (claim->version != update.release.version)
        return fail("the release is version " + claim->version + ", the feed offered " +
                    update.release.version);
    auto claimed = parse_version(claim->version);
    auto running = parse_version(update.config.current_version);
    if (!claimed || !running || compare(*claimed, *running) != std::strong_ordering::greater)
        return fail("the release is not newer than the running version");
    return {};
}

std::string feed_url(const Config& config) {
    std::string url = config.endpoint;
    replace_all(url, "{{target}}", config.target);
    replace_all(url, "{{arch}}", config.arch);
    return url;
}

Result<Release> parse_manifest(std::string_view json, std::string_view platform_key) {
    auto doc = nb::parse_json(json);
    if (doc.is_discarded() || !doc.is_object()) return fail("feed is not a JSON object");
    Release release;
    auto version = text_member(doc, "version");
    if (!version) return fail(version.error());
    if (!parse_version(*version)) return fail("feed version is not a semantic version");
    release.version = *version;
    release.notes = optional_text(doc, "notes");
    release.pub_date = optional_text(doc, "pub_date");

    const nlohmann::json* entry = &doc;
    if (auto platforms = doc.find("platforms"); platforms != doc.end()) {
        if (!platforms->is_object()) return fail("feed platforms is not an object");
        auto it = platforms->find(std::string(platform_key));
        if (it == platforms->end() || !it->is_object())
            return fail("feed has no release for " + std::string(platform_key));
        entry = &*it;
    }
    auto url = text_member(*entry, "url");
    if (!url) return fail(url.error());
    auto signature = text_member(*entry, "signature");
    if (!signature) return fail(signature.error());
    if (!url->starts_with("https://")) return fail("release url is not https");
    release.url = *url;
    release.signature = *signature;
    return release;
}

Result<Checker> make_checker(const Config& config, std::chrono::seconds timeout) {
    Checker checker;
    checker.url_ = feed_url(config);
    if (!checker.url_.starts_with("https://") || checker.url_.find("{{") != std::string::npos)
        return fail("feed endpoint is not an https URL");
    if (!parse_version(config.current_version))
        return fail("running version is not a semantic version");
    auto key = parse_public_key(config.public_key);
    if (!key) return fail(key.error());
    checker.config_ = config;
    checker.key_ = *key;
    checker.timeout_ = timeout;
    return checker;
}

Result<std::optional<Update>> Checker::check() const {
    net::Request request;
    request.url = url_;
    request.headers = {{"Accept", "application/json"}};
    request.connect_timeout_seconds = timeout_.count();
    request.total_timeout_seconds = timeout_.count();
    request.follow_redirects = true;
    // 204 is how update servers commonly say "nothing newer for you".
    auto response = net::fetch(request, max_feed_bytes,
                               [](long status) { return status == 200 || status == 204; });
    if (!response && response.error().kind == net::ErrorKind::status)
        return fail("feed answered status " + std::to_string(response.error().status));
    if (!response) return fail("feed request failed: " + response.error().detail);
    if (response->status == 204) return std::optional<Update>{};
    auto release = parse_manifest(response->body, platform_key(config_));
    if (!release) return fail(release.error());
    auto offered = parse_version(release->version);
    auto running = parse_version(config_.current_version);
    if (compare(*offered, *running) != std::strong_ordering::greater)
        return std::optional<Update>{};
    return std::optional<Update>{Update{*release, config_, key_}};
}

Result<Downloaded> download(const Update& update, const ChunkCallback& on_chunk,
                            const std::function<void()>& on_finished) {
    net::Request request;
    request.url = update.release.url;
    request.connect_timeout_seconds = std::min<long>(30, update.download_timeout.count());
    request.total_timeout_seconds = update.download_timeout.count();
    request.follow_redirects = true;

    // Only a 200 answer is read, and a release past the limit is refused at its first byte too
    // many.
    auto response = net::fetch(
        request, max_release_bytes, [](long status) { return status == 200; }, on_chunk);
    if (!response) {
        switch (response.error().kind) {
            case net::ErrorKind::status:
                return fail("release answered status " + std::to_string(response.error().status));
            case net::ErrorKind::too_large:
                return fail("release is larger than accepted");
            default:
                return fail("release download failed: " + response.error().detail);
        }
    }
    if (on_finished) on_finished();

    auto comment = verify_signature(response->body, update.release.signature, update.key);
    if (!comment) return fail("release signature refused: " + comment.error());
    return Downloaded{std::move(response->body), std::move(*comment)};
}

}  // namespace nb::updater
