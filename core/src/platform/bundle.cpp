#include "platform/bundle.hpp"

#include <sys/stat.h>

#include "common/home.hpp"
#include "platform/environment.hpp"
#include "platform/macho.hpp"
#include "platform/plist.hpp"
#include "platform/real_directory.hpp"
#include "platform/text.hpp"

namespace nb::platform {

namespace {

constexpr AppProperties desktop_properties{
    "Codex", "com.openai.codex", {"ChatGPT.app", "Codex.app"}, true};
constexpr AppProperties switch_properties{
    "CC Switch", "com.ccswitch.desktop", {"CC Switch.app", "CC-Switch.app"}, false};

bool safe_executable_name(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

}  // namespace

const AppProperties& properties(AppKind kind) {
    return kind == AppKind::Desktop ? desktop_properties : switch_properties;
}

std::vector<std::filesystem::path> application_dirs(
    const std::filesystem::path& home, const std::filesystem::path& system_applications) {
    return {system_applications, home / "Applications"};
}

Result<std::vector<std::filesystem::path>> application_dirs(const Environment& env) {
    auto home_dir = env.home();
    if (!home_dir) return fail(home_dir.error());
    return application_dirs(*home_dir, env.system_applications);
}

std::optional<std::filesystem::path> find_existing(const std::vector<std::filesystem::path>& dirs,
                                                   AppKind kind) {
    for (const auto& dir : dirs) {
        for (auto name : properties(kind).bundle_names) {
            auto candidate = dir / name;
            if (bundle_matches(candidate, kind)) return candidate;
        }
    }
    return std::nullopt;
}

Result<std::string> plist(const std::filesystem::path& bundle, std::string_view key) {
    const auto entries = read_plist(bundle / "Contents/Info.plist");
    if (entries) {
        const auto found = entries->find(key);
        if (found != entries->end() && found->second)
            return std::string(text::trim(*found->second));
    }
    return fail("应用信息（Info.plist）无法读取或缺少 " + std::string(key) +
                "，已停止安装或启动。");
}

bool bundle_matches(const std::filesystem::path& path, AppKind kind) {
    if (!real_directory(path)) return false;
    auto identifier = plist(path, "CFBundleIdentifier");
    return identifier && *identifier == properties(kind).bundle_identifier;
}

std::string codex_requirement() {
    return "-R=identifier \"" + std::string(desktop_properties.bundle_identifier) +
           "\" and anchor apple generic and certificate leaf[subject.OU] = \"" +
           std::string(codex_team_id) + "\"";
}

Status verify_bundle(const Commands& runner, const std::filesystem::path& bundle, AppKind kind,
                     Architecture arch) {
    if (!bundle_matches(bundle, kind)) return fail("应用标识不匹配，已停止安装或启动。");
    auto executable = plist(bundle, "CFBundleExecutable");
    if (!executable) return fail(executable.error());
    if (!safe_executable_name(*executable)) return fail("应用可执行文件名称不安全。");
    const auto slices = macho_slices(bundle / "Contents/MacOS" / *executable);
    if (!slices || !runs_on(*slices, arch))
        return fail("应用不支持当前版本所需的 " + std::string(slice_name(arch)) +
                    " 架构，请使用匹配的 Mac 版本。");
    if (properties(kind).verify_signature &&
        !runner.run("/usr/bin/codesign",
                    args({"--verify", "--deep", "--strict", codex_requirement(), bundle}), 120))
        return fail("Codex 未通过 OpenAI 签名验证，已停止安装或启动。");
    return {};
}

Status verify_hash(std::string_view digest, std::string_view pinned) {
    if (digest.size() != 64 || digest != pinned)
        return fail("CC Switch 下载校验失败，已停止安装，请重试。");
    return {};
}

}  // namespace nb::platform
