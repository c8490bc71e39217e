#pragma once

// A stand-in for the macOS command-line tools, so the installer, verification and process
// logic runs on Linux. It plays each tool on ordinary folders:
//   plutil   reads "Key=Value" lines from <bundle>/Contents/Info.plist
//   lipo     passes when the executable file names the architecture among its words
//   codesign passes when <bundle>/Contents/_CodeSignature/signer holds "<identifier> <team>"
//            matching the requirement argument
//   hdiutil  attach copies the folder named by the image's first line "fixture:<path>" to the
//            mount point; detach empties the mount point again
//   ditto    copies a tree; xattr records the attribute; spctl passes; open records
//   id, ps   answer the configured user id and process listing
// Every call is recorded. A hook may answer a call in place of the tool (to fail it, or to
// change the file system at that moment).
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/commands.hpp"

namespace nb::test {

struct ToolCall {
    std::string program;
    std::vector<std::string> args;
    std::uint64_t limit;
};

class FakeMacTools final : public platform::Commands {
  public:
    using Hook = std::function<std::optional<Result<std::string>>(const ToolCall&)>;

    Result<std::string> run(const std::string& program, const std::vector<std::string>& arguments,
                            std::uint64_t limit_seconds) const override {
        ToolCall call{program, arguments, limit_seconds};
        Hook hook;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
            hook = hook_;
        }
        if (hook) {
            if (auto answer = hook(call)) return *answer;
        }
        return play(call);
    }

    void set_hook(Hook hook) {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }
    // Answers every call of the program with the message, as a failing tool would.
    void fail_program(const std::string& program, const std::string& message) {
        set_hook([=](const ToolCall& call) -> std::optional<Result<std::string>> {
            if (call.program == program) return Result<std::string>(fail(message));
            return std::nullopt;
        });
    }
    void set_user_id(std::string output) {
        std::lock_guard lock(mutex_);
        id_output_ = std::move(output);
    }
    void set_process_listing(std::string listing) {
        std::lock_guard lock(mutex_);
        listing_ = std::move(listing);
    }

    std::vector<ToolCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<ToolCall> calls_of(const std::string& program) const {
        std::vector<ToolCall> out;
        for (auto& call : calls())
            if (call.program == program) out.push_back(call);
        return out;
    }
    std::map<std::string, std::string> quarantine() const {
        std::lock_guard lock(mutex_);
        return quarantine_;
    }
    void clear_calls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

  private:
    static Result<std::string> exit_failure(int code = 1) {
        return fail("macOS 组件执行失败（退出码 " + std::to_string(code) + "）。");
    }
    static std::optional<std::string> slurp(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    Result<std::string> play(const ToolCall& call) const {
        namespace fs = std::filesystem;
        const auto& a = call.args;
        std::error_code ec;
        if (call.program == "/usr/bin/id") {
            std::lock_guard lock(mutex_);
            return id_output_;
        }
        if (call.program == "/bin/ps") {
            std::lock_guard lock(mutex_);
            return listing_;
        }
        if (call.program == "/usr/bin/plutil" && a.size() == 6 && a[0] == "-extract" &&
            a[2] == "raw" && a[3] == "-o" && a[4] == "-") {
            auto content = slurp(a[5]);
            if (!content) return exit_failure();
            std::istringstream lines(*content);
            for (std::string line; std::getline(lines, line);) {
                auto eq = line.find('=');
                if (eq != std::string::npos && line.substr(0, eq) == a[1])
                    return line.substr(eq + 1) + "\n";
            }
            return exit_failure();
        }
        if (call.program == "/usr/bin/lipo" && a.size() == 3 && a[1] == "-verify_arch") {
            if (fs::is_symlink(a[0])) return exit_failure();
            auto content = slurp(a[0]);
            if (!content) return exit_failure();
            std::istringstream words(*content);
            for (std::string word; words >> word;)
                if (word == a[2]) return std::string();
            return exit_failure();
        }
        if (call.program == "/usr/bin/codesign" && a.size() == 5 && a[0] == "--verify" &&
            a[1] == "--deep" && a[2] == "--strict") {
            static const std::regex requirement(
                R"re(-R=identifier "([^"]*)" and anchor apple generic and certificate leaf\[subject\.OU\] = "([^"]*)")re");
            std::smatch m;
            auto signer = slurp(fs::path(a[4]) / "Contents/_CodeSignature/signer");
            if (!std::regex_match(a[3], m, requirement) || !signer ||
                *signer != m[1].str() + " " + m[2].str())
                return exit_failure(3);
            return std::string();
        }
        if (call.program == "/usr/bin/hdiutil" && a.size() == 7 && a[0] == "attach" &&
            a[1] == "-readonly" && a[2] == "-nobrowse" && a[3] == "-noautoopen" &&
            a[4] == "-mountpoint") {
            auto image = slurp(a[6]);
            if (!image || image->rfind("fixture:", 0) != 0 || !fs::is_directory(a[5]) ||
                !fs::is_empty(a[5]))
                return exit_failure();
            const auto source = image->substr(8, image->find('\n') - 8);
            fs::copy(source, a[5], fs::copy_options::recursive | fs::copy_options::copy_symlinks,
                     ec);
            if (ec) return exit_failure();
            std::lock_guard lock(mutex_);
            attached_.insert(a[5]);
            return "/dev/disk4s1\tApple_HFS\t" + a[5] + "\n";
        }
        if (call.program == "/usr/bin/hdiutil" && a.size() == 2 && a[0] == "detach") {
            {
                std::lock_guard lock(mutex_);
                if (attached_.erase(a[1]) == 0) return exit_failure();
            }
            for (auto& entry : fs::directory_iterator(a[1])) fs::remove_all(entry.path(), ec);
            return "\"disk4\" ejected.\n";
        }
        if (call.program == "/usr/bin/ditto" && a.size() == 2) {
            if (!fs::is_directory(fs::path(a[1]).parent_path())) return exit_failure();
            fs::copy(a[0], a[1], fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
            return ec ? exit_failure() : Result<std::string>(std::string());
        }
        if (call.program == "/usr/bin/xattr" && a.size() == 4 && a[0] == "-w") {
            if (!fs::exists(a[3])) return exit_failure();
            std::lock_guard lock(mutex_);
            quarantine_[a[3]] = a[1] + "=" + a[2];
            return std::string();
        }
        if (call.program == "/usr/sbin/spctl" && a.size() == 4 && a[0] == "--assess" &&
            a[1] == "--type" && a[2] == "execute")
            return fs::exists(a[3]) ? Result<std::string>(std::string()) : exit_failure(3);
        if (call.program == "/usr/bin/open" && a.size() == 3 && a[0] == "-a") return std::string();
        return fail("无法运行 macOS 安装或检测组件。");
    }

    mutable std::mutex mutex_;
    mutable std::vector<ToolCall> calls_;
    mutable std::set<std::string> attached_;
    mutable std::map<std::string, std::string> quarantine_;
    Hook hook_;
    std::string id_output_ = "501\n";
    std::string listing_;
};

// What a fixture bundle holds.
struct BundleSpec {
    std::string identifier;
    std::string executable = "main";
    std::string architectures = "x86_64 arm64";
    std::optional<std::string> signer = std::nullopt;  // "<identifier> <team>", Codex only
};

inline void make_bundle(const std::filesystem::path& bundle, const BundleSpec& spec) {
    namespace fs = std::filesystem;
    fs::create_directories(bundle / "Contents/MacOS");
    std::ofstream(bundle / "Contents/Info.plist")
        << (spec.identifier.empty() ? "" : "CFBundleIdentifier=" + spec.identifier + "\n")
        << "CFBundleExecutable=" << spec.executable << "\n";
    if (!spec.executable.empty() && spec.executable.find('/') == std::string::npos &&
        spec.executable != "." && spec.executable != "..")
        std::ofstream(bundle / "Contents/MacOS" / spec.executable) << spec.architectures << "\n";
    if (spec.signer) {
        fs::create_directories(bundle / "Contents/_CodeSignature");
        std::ofstream(bundle / "Contents/_CodeSignature/signer") << *spec.signer;
    }
}

inline BundleSpec genuine_codex() {
    return {"com.openai.codex", "Codex", "x86_64 arm64", "com.openai.codex 2DC432GLL2"};
}
inline BundleSpec genuine_switch() {
    return {"com.ccswitch.desktop", "CC Switch", "x86_64", {}};
}

}  // namespace nb::test
