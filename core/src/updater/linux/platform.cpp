// Linux backend: the installed program folder described in install.hpp.

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "nb_build_settings.hpp"
#include "updater/install.hpp"
#include "updater/platform.hpp"

namespace nb::updater::platform {
namespace fs = std::filesystem;

Result<fs::path> locate_running_install() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("cannot find this program's executable");
    return exe.parent_path();
}

namespace {

// The identity file's object; nothing when it is missing, oversized or not a JSON object.
std::optional<nlohmann::json> read_identity(const fs::path& install) {
    std::error_code ec;
    auto identity_path = install / identity_file;
    auto status = fs::symlink_status(identity_path, ec);
    if (ec || !fs::is_regular_file(status) || fs::file_size(identity_path, ec) > 64 * 1024)
        return std::nullopt;
    std::ifstream in(identity_path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto identity = nb::parse_json(text);
    if (identity.is_discarded() || !identity.is_object()) return std::nullopt;
    return identity;
}

}  // namespace

Status check_identity(const fs::path& install) {
    auto identity = read_identity(install);
    if (!identity) return fail("no identity file");
    if (!identity->contains("identifier") || (*identity)["identifier"] != build::identifier)
        return fail("identity file does not name this launcher");
    std::error_code ec;
    auto exe = install / launcher_executable;
    auto exe_status = fs::symlink_status(exe, ec);
    if (ec || !fs::is_regular_file(exe_status) ||
        (exe_status.permissions() & fs::perms::owner_exec) == fs::perms::none)
        return fail("no launcher executable");
    return {};
}

Result<std::string> program_version(const fs::path& install) {
    auto identity = read_identity(install);
    if (!identity) return fail("no identity file");
    auto version = identity->find("version");
    if (version == identity->end() || !version->is_string())
        return fail("identity file gives no version");
    return version->get<std::string>();
}

// Linux programs carry no code signature; the release's minisign signature is the check.
Status check_candidate(const fs::path& candidate, const fs::path& /*current*/) {
    return check_identity(candidate);
}

}  // namespace nb::updater::platform
