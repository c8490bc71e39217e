#pragma once

// A temporary machine for the installer's tests: system and user Applications folders, a
// temporary directory, the stand-in tools and the local service holding both vendor images.
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fake_macos_tools.hpp"
#include "platform/install.hpp"
#include "support/https_service.hpp"
#include "support/temp_dir.hpp"

namespace nb::platform {

namespace fs = std::filesystem;

inline std::string sha256_hex(const std::string& bytes) {
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

inline constexpr const char* codex_path = "/codex-app-prod/Codex-latest-x64.dmg";
inline constexpr const char* codex_arm64_path = "/codex-app-prod/Codex-latest-arm64.dmg";
inline constexpr const char* switch_path = "/cc-switch/CC-Switch-v3.20.4-macOS.dmg";

// A temporary machine: system and user Applications folders, a temporary directory, the
// scripted tools and the local service holding both vendor images.
struct Rig {
    test::TempDir tmp;
    test::FakeMacTools tools;
    std::unique_ptr<test::HttpsService> service;  // only where something is downloaded
    Environment env;
    mutable std::mutex progress_mutex;
    std::vector<Progress> progress;  // every report of every install, in order
    ProgressSink record = [this](const Progress& report) {
        std::lock_guard lock(progress_mutex);
        progress.push_back(report);
    };
    fs::path system_apps = tmp / "Applications";
    fs::path home = tmp / "home";
    fs::path user_apps = home / "Applications";
    fs::path temp = tmp / "tmp";
    std::string codex_image;
    std::string switch_image;
    std::vector<std::chrono::milliseconds> sleeps;  // what the installer waited, never really

    explicit Rig(bool serve = true) {
        if (serve) service = std::make_unique<test::HttpsService>();
        fs::create_directories(system_apps);
        fs::create_directories(home);
        fs::create_directories(temp);
        // Vendor images hold the application and, like real ones, a link to /Applications.
        test::make_bundle(tmp / "images/codex/ChatGPT.app", test::genuine_codex());
        fs::create_directory_symlink("/Applications", tmp / "images/codex/Applications");
        test::make_bundle(tmp / "images/switch/CC Switch.app", test::genuine_switch());
        codex_image = image_body(tmp / "images/codex");
        switch_image = image_body(tmp / "images/switch");
        env.runner = &tools;
        // An Intel Mac unless a test chooses, whatever processor runs the tests.
        env.architecture = Architecture::X86_64;
        env.system_applications = system_apps;
        env.home = [this] { return Result<fs::path>(home); };
        env.temp_dir = temp;
        env.sleep = [this](std::chrono::milliseconds wait) { sleeps.push_back(wait); };
        env.switch_image_sha256 = sha256_hex(switch_image);
        if (!service) {
            // Nothing may be fetched: a port that nobody listens on would fail any attempt.
            env.codex_image.url = env.codex_image_arm64.url = env.switch_image.url =
                "https://127.0.0.1:1/none.dmg";
            return;
        }
        service->reply(codex_path, 200, codex_image, "application/octet-stream");
        service->reply(switch_path, 200, switch_image, "application/octet-stream");
        env.codex_image.url = service->url(codex_path);
        env.codex_image_arm64.url = service->url(codex_arm64_path);
        env.switch_image.url = service->url(switch_path);
    }

    static std::string image_body(const fs::path& folder, std::size_t size = 0) {
        std::string body = "fixture:" + folder.string() + "\n";
        if (body.size() < size) body.resize(size, '.');
        return body;
    }

    Status install(AppKind kind) {
        const auto name = std::string(properties(kind).display_name);
        return install_with_progress(record, name,
                                     [&] { return install_image(kind, env, record); });
    }

    // "phase" or "phase:percent" for each event of the product, in order.
    std::vector<std::string> phases(const std::string& product) const {
        std::vector<std::string> out;
        std::lock_guard lock(progress_mutex);
        for (const auto& report : progress) {
            if (report.product != product) continue;
            std::string text = report.phase;
            if (report.percent) text += ":" + std::to_string(*report.percent);
            out.push_back(text);
        }
        return out;
    }

    // Nothing the installer created may remain but the installed bundle (and the user
    // Applications directory).
    void expect_clean() const {
        EXPECT_TRUE(fs::is_empty(temp)) << "download or mount directory left behind";
        std::error_code ec;
        for (auto& entry : fs::directory_iterator(user_apps, ec))
            EXPECT_NE(entry.path().filename().string().rfind(".nb-install-", 0), 0u)
                << "staging directory left behind";
    }
};

}  // namespace nb::platform
