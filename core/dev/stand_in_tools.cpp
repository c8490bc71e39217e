#include "dev/stand_in_tools.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>

#include "dev/stand_in_image.hpp"
#include "platform/plist.hpp"

namespace nb::dev {
namespace {

namespace fs = std::filesystem;

Result<std::string> exit_failure(int code = 1) {
    return fail("macOS 组件执行失败（退出码 " + std::to_string(code) + "）。");
}

std::optional<std::string> slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The identifier and team of a requirement as the installer states it to codesign
// (`-R=identifier "<id>" and anchor apple generic and certificate leaf[subject.OU] = "<team>"`),
// or nothing for any other text. Neither value holds a quotation mark.
std::optional<std::pair<std::string, std::string>> signing_requirement(std::string_view text) {
    constexpr std::string_view head = "-R=identifier \"";
    constexpr std::string_view middle =
        "\" and anchor apple generic and certificate leaf[subject.OU] = \"";
    if (!text.starts_with(head) || !text.ends_with('"')) return std::nullopt;
    text.remove_prefix(head.size());
    text.remove_suffix(1);
    const auto split = text.find('"');
    if (split == std::string_view::npos || text.substr(split, middle.size()) != middle)
        return std::nullopt;
    const auto identifier = text.substr(0, split);
    const auto team = text.substr(split + middle.size());
    if (team.find('"') != std::string_view::npos) return std::nullopt;
    return std::pair{std::string(identifier), std::string(team)};
}

// Puts the image's content onto the empty mount point.
bool attach(const fs::path& image, const fs::path& mount_point) {
    std::error_code ec;
    if (!fs::is_directory(mount_point, ec) || !fs::is_empty(mount_point, ec)) return false;
    std::ifstream in(image, std::ios::binary);
    std::string head(8, '\0');
    if (!in.read(head.data(), 8)) return false;
    if (head != "fixture:") return unpack_image(image, mount_point).has_value();
    std::string source;
    std::getline(in, source);
    fs::copy(source, mount_point, fs::copy_options::recursive | fs::copy_options::copy_symlinks,
             ec);
    return !ec;
}

std::string xml_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

constexpr std::string_view plist_head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n<dict>\n";

// The "system-entities" hdiutil lists for an attached APFS image on `device`: the container
// macOS synthesizes for its partition (a whole disk too, listed first here, which only its
// content hint tells from the image's own) with the mounted volume, then the image's own disk
// and its partition.
std::string apfs_entities(const std::string& device, const std::string& mount_point) {
    const std::string container = "/dev/disk" + std::to_string(std::stoi(device.substr(9)) + 1);
    const auto entity = [](std::string_view hint, const std::string& entry,
                           const std::string& mounted) {
        std::string out = "\t\t\t\t<dict>\n\t\t\t\t\t<key>content-hint</key>\n\t\t\t\t\t<string>" +
                          std::string(hint) +
                          "</string>\n\t\t\t\t\t<key>dev-entry</key>\n\t\t\t\t\t<string>" + entry +
                          "</string>\n";
        if (!mounted.empty())
            out += "\t\t\t\t\t<key>mount-point</key>\n\t\t\t\t\t<string>" + xml_text(mounted) +
                   "</string>\n";
        return out + "\t\t\t\t</dict>\n";
    };
    return "\t\t\t<key>system-entities</key>\n\t\t\t<array>\n" +
           entity("EF57347C-0000-11AA-AA11-00306543ECAC", container, {}) +
           entity("41504653-0000-11AA-AA11-00306543ECAC", container + "s1", mount_point) +
           entity("GUID_partition_scheme", device, {}) + entity("Apple_APFS", device + "s1", {}) +
           "\t\t\t</array>\n";
}

}  // namespace

void StandInTools::keep_attachments_in(fs::path file) {
    std::lock_guard lock(mutex_);
    attachments_file_ = std::move(file);
}

std::vector<std::string> StandInTools::attached() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [mount_point, attachment] : load_attachments()) out.push_back(mount_point);
    return out;
}

StandInTools::Attachments StandInTools::load_attachments() const {
    if (attachments_file_.empty()) return attached_;
    Attachments out;
    std::ifstream in(attachments_file_);
    for (std::string device, mount_point, image; std::getline(in, device, '\t') &&
                                                 std::getline(in, mount_point, '\t') &&
                                                 std::getline(in, image);)
        out[mount_point] = {device, image};
    return out;
}

void StandInTools::save_attachments(const Attachments& attachments) const {
    if (attachments_file_.empty()) {
        attached_ = attachments;
        return;
    }
    // Whole or not at all, as a kill may come at any moment.
    const fs::path next = attachments_file_.string() + ".next";
    {
        std::ofstream out(next, std::ios::trunc);
        for (const auto& [mount_point, attachment] : attachments)
            out << attachment.device << '\t' << mount_point << '\t' << attachment.image << '\n';
    }
    std::error_code ec;
    fs::rename(next, attachments_file_, ec);
}

Result<std::string> StandInTools::run(const std::string& program,
                                      const std::vector<std::string>& arguments,
                                      std::uint64_t limit_seconds) const {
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

void StandInTools::set_hook(Hook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void StandInTools::fail_program(const std::string& program, const std::string& message) {
    set_hook([=](const ToolCall& call) -> std::optional<Result<std::string>> {
        if (call.program == program) return Result<std::string>(fail(message));
        return std::nullopt;
    });
}

Result<std::string> StandInTools::run_leaving_running(
    const std::string& program, const std::vector<std::string>& arguments,
    std::uint64_t limit_seconds, std::unique_ptr<platform::LeftRunning>& left) const {
    // A stand-in left running is only a count: nothing runs, and letting go is its reap.
    struct Left final : platform::LeftRunning {
        explicit Left(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count)) {
            ++*count_;
        }
        ~Left() override { --*count_; }
        std::shared_ptr<std::atomic<int>> count_;
    };
    auto answer = run(program, arguments, limit_seconds);
    if (!answer && answer.error() == platform::tool_timeout_message)
        left = std::make_unique<Left>(left_running_);
    return answer;
}

std::vector<ToolCall> StandInTools::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<ToolCall> StandInTools::calls_of(const std::string& program) const {
    std::vector<ToolCall> out;
    for (auto& call : calls())
        if (call.program == program) out.push_back(call);
    return out;
}

std::map<std::string, std::string> StandInTools::quarantine() const {
    std::lock_guard lock(mutex_);
    return quarantine_;
}

void StandInTools::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

Result<std::string> StandInTools::play(const ToolCall& call) const {
    const auto& a = call.args;
    std::error_code ec;
    if (call.program == "/usr/bin/codesign" && a.size() == 5 && a[0] == "--verify" &&
        a[1] == "--deep" && a[2] == "--strict") {
        const auto requirement = signing_requirement(a[3]);
        auto signer = slurp(fs::path(a[4]) / "Contents/_CodeSignature/signer");
        if (!requirement || !signer || *signer != requirement->first + " " + requirement->second)
            return exit_failure(3);
        return std::string();
    }
    if (call.program == "/usr/bin/hdiutil" &&
        (a.size() == 7 || (a.size() == 8 && a[7] == "-plist")) && a[0] == "attach" &&
        a[1] == "-readonly" && a[2] == "-nobrowse" && a[3] == "-noautoopen" &&
        a[4] == "-mountpoint") {
        if (!attach(a[6], a[5])) return exit_failure();
        std::lock_guard lock(mutex_);
        auto attachments = load_attachments();
        int number = 4;
        // Each image takes two disks: its own and, in `info`, the APFS container beside it.
        for (const auto& [mount_point, attachment] : attachments)
            number = std::max(number, std::stoi(attachment.device.substr(9)) + 2);
        const std::string device = "/dev/disk" + std::to_string(number);
        attachments[a[5]] = {device, a[6]};
        save_attachments(attachments);
        if (a.size() == 8)
            return std::string(plist_head) + apfs_entities(device, a[5]) + "</dict>\n</plist>\n";
        const std::string container = "/dev/disk" + std::to_string(number + 1);
        return device + "\tGUID_partition_scheme\t\n" + device + "s1\tApple_APFS\t\n" + container +
               "\tEF57347C-0000-11AA-AA11-0030654\t\n" + container +
               "s1\t41504653-0000-11AA-AA11-0030654\t" + a[5] + "\n";
    }
    if (call.program == "/usr/bin/hdiutil" &&
        (a.size() == 2 || (a.size() == 3 && a[2] == "-force")) && a[0] == "detach") {
        std::string mount_point;
        {
            std::lock_guard lock(mutex_);
            auto attachments = load_attachments();
            auto found = attachments.find(a[1]);
            if (found == attachments.end())
                found = std::find_if(attachments.begin(), attachments.end(),
                                     [&](const auto& item) { return item.second.device == a[1]; });
            if (found == attachments.end()) return exit_failure();
            mount_point = found->first;
            attachments.erase(found);
            save_attachments(attachments);
        }
        for (auto& entry : fs::directory_iterator(mount_point, ec))
            fs::remove_all(entry.path(), ec);
        return "\"disk4\" ejected.\n";
    }
    if (call.program == "/usr/bin/hdiutil" && a.size() == 2 && a[0] == "info" && a[1] == "-plist") {
        std::lock_guard lock(mutex_);
        std::string out = std::string(plist_head) +
                          "\t<key>framework</key>\n\t<string>671.40.2</string>\n"
                          "\t<key>images</key>\n\t<array>\n";
        for (const auto& [mount_point, attachment] : load_attachments()) {
            out += "\t\t<dict>\n\t\t\t<key>image-path</key>\n\t\t\t<string>" +
                   xml_text(attachment.image) +
                   "</string>\n\t\t\t<key>owner-uid</key>\n\t\t\t<integer>501</integer>\n"
                   "\t\t\t<key>removable</key>\n\t\t\t<true/>\n" +
                   apfs_entities(attachment.device, mount_point) +
                   "\t\t\t<key>writeable</key>\n\t\t\t<false/>\n\t\t</dict>\n";
        }
        return out + "\t</array>\n</dict>\n</plist>\n";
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
    // Launch Services starts the program the bundle's Info.plist names, whatever the bundle is
    // called; open(1) exits with 1 when there is none to start.
    if (call.program == "/usr/bin/open" && a.size() == 3 && a[0] == "-a")
        return bundle_executable(a[1]) ? Result<std::string>(std::string()) : exit_failure();
    return fail("无法运行 macOS 安装或检测组件。");
}

void make_bundle(const fs::path& bundle, const BundleSpec& spec) {
    fs::create_directories(bundle / "Contents/MacOS");
    std::vector<std::pair<std::string, std::string>> entries;
    if (!spec.identifier.empty()) entries.emplace_back("CFBundleIdentifier", spec.identifier);
    entries.emplace_back("CFBundleExecutable", spec.executable);
    std::ofstream(bundle / "Contents/Info.plist", std::ios::binary) << xml_plist(entries);
    if (!spec.executable.empty() && spec.executable.find('/') == std::string::npos &&
        spec.executable != "." && spec.executable != "..")
        std::ofstream(bundle / "Contents/MacOS" / spec.executable, std::ios::binary)
            << executable_bytes(spec.architectures);
    if (spec.signer) {
        fs::create_directories(bundle / "Contents/_CodeSignature");
        std::ofstream(bundle / "Contents/_CodeSignature/signer") << *spec.signer;
    }
    for (const auto& program : spec.resource_programs) {
        fs::create_directories(bundle / "Contents/Resources");
        const auto path = bundle / "Contents/Resources" / program;
        std::ofstream(path, std::ios::binary) << executable_bytes(spec.architectures);
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
}

Result<fs::path> bundle_executable(const fs::path& bundle) {
    const auto entries = platform::read_plist(bundle / "Contents/Info.plist");
    if (entries) {
        const auto found = entries->find("CFBundleExecutable");
        if (found != entries->end() && found->second) {
            const std::string& name = *found->second;
            const auto path = bundle / "Contents/MacOS" / name;
            std::error_code ec;
            if (!name.empty() && name.find('/') == std::string::npos && name != "." &&
                name != ".." && fs::is_regular_file(path, ec))
                return path;
        }
    }
    return fail("the bundle " + bundle.string() + " names no executable that is present");
}

std::string xml_plist(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : entries)
        out += "\t<key>" + xml_text(key) + "</key>\n\t<string>" + xml_text(value) + "</string>\n";
    return out + "</dict>\n</plist>\n";
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> mach_cpu(std::string_view slice) {
    if (slice == "x86_64") return std::pair<std::uint32_t, std::uint32_t>{0x01000007, 3};
    if (slice == "x86_64h") return std::pair<std::uint32_t, std::uint32_t>{0x01000007, 8};
    if (slice == "arm64") return std::pair<std::uint32_t, std::uint32_t>{0x0100000c, 0};
    // Apple's arm64e executables carry a capability bit in the subtype's top byte.
    if (slice == "arm64e") return std::pair<std::uint32_t, std::uint32_t>{0x0100000c, 0x80000002};
    return std::nullopt;
}

namespace {

void put32(std::string& out, std::size_t at, std::uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] =
            static_cast<char>(v >> (big ? 24 - 8 * i : 8 * i) & 0xff);
}

}  // namespace

std::string thin_macho(std::uint32_t cpu_type, std::uint32_t cpu_subtype) {
    std::string out(64, '\0');
    put32(out, 0, 0xfeedfacf, false);
    put32(out, 4, cpu_type, false);
    put32(out, 8, cpu_subtype, false);
    put32(out, 12, 2, false);  // an executable
    return out;
}

std::string universal_macho(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& cpus,
                            bool wide) {
    const std::size_t entry = wide ? 32 : 20;
    std::string out(8 + cpus.size() * entry, '\0');
    put32(out, 0, wide ? 0xcafebabf : 0xcafebabe, true);
    put32(out, 4, static_cast<std::uint32_t>(cpus.size()), true);
    for (std::size_t i = 0; i < cpus.size(); ++i) {
        out.resize((out.size() + 255) / 256 * 256, '\0');
        const auto offset = static_cast<std::uint32_t>(out.size());
        const std::string image = thin_macho(cpus[i].first, cpus[i].second);
        const std::size_t at = 8 + i * entry;
        put32(out, at, cpus[i].first, true);
        put32(out, at + 4, cpus[i].second, true);
        if (wide) {
            put32(out, at + 12, offset, true);  // the high halves stay zero
            put32(out, at + 20, static_cast<std::uint32_t>(image.size()), true);
            put32(out, at + 24, 8, true);
        } else {
            put32(out, at + 8, offset, true);
            put32(out, at + 12, static_cast<std::uint32_t>(image.size()), true);
            put32(out, at + 16, 8, true);  // alignment as a power of two
        }
        out += image;
    }
    return out;
}

std::string executable_bytes(std::string_view architectures) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cpus;
    std::istringstream words{std::string(architectures)};
    for (std::string word; words >> word;) {
        const auto cpu = mach_cpu(word);
        if (!cpu) return std::string(architectures) + "\n";
        cpus.push_back(*cpu);
    }
    if (cpus.size() == 1) return thin_macho(cpus[0].first, cpus[0].second);
    return universal_macho(cpus);
}

BundleSpec genuine_codex() {
    return {
        "com.openai.codex", "ChatGPT", "x86_64 arm64", "com.openai.codex 2DC432GLL2", {"codex"}};
}

BundleSpec legacy_codex() {
    return {"com.openai.codex", "Codex", "x86_64 arm64", "com.openai.codex 2DC432GLL2", {"codex"}};
}

BundleSpec genuine_switch() {
    return {"com.ccswitch.desktop", "CC Switch", "x86_64", {}};
}

}  // namespace nb::dev
