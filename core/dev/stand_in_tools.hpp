#pragma once

// Stand-ins for the macOS command-line tools, so the installer, verification and process logic
// runs on Linux: in the tests, and in the development sandbox of a development build. They play
// each tool on ordinary folders (the launcher reads Info.plist and the executable's Mach-O
// headers itself, so the stand-in bundles hold a real XML Info.plist and Mach-O headers):
//   codesign passes when <bundle>/Contents/_CodeSignature/signer holds "<identifier> <team>"
//            matching the requirement argument
//   hdiutil  attach unpacks the image onto the mount point: a stand-in image (a tar archive,
//            see stand_in_image.hpp), or a text image whose first line "fixture:<path>" names a
//            folder to copy; detach (plain or -force) of the mount point or of the image's
//            device empties the mount point again; info -plist lists the attached images as
//            hdiutil does (image-path, system-entities with dev-entry and mount-point)
//   ditto    copies a tree; xattr records the attribute; spctl passes; open -a passes for a
//            bundle whose Info.plist names an executable present in Contents/MacOS, the
//            program Launch Services would start (see bundle_executable)
// Every call is recorded. A hook may answer a call in place of the tool (to fail it, to change
// the file system at that moment, or to start a stand-in application). A call through
// run_leaving_running that answers the time-out leaves a stand-in tool running, counted until
// its holder lets go of it.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "platform/commands.hpp"

namespace nb::dev {

struct ToolCall {
    std::string program;
    std::vector<std::string> args;
    std::uint64_t limit;
};

class StandInTools final : public platform::Commands {
  public:
    using Hook = std::function<std::optional<Result<std::string>>(const ToolCall&)>;

    Result<std::string> run(const std::string& program, const std::vector<std::string>& arguments,
                            std::uint64_t limit_seconds) const override;
    Result<std::string> run_leaving_running(
        const std::string& program, const std::vector<std::string>& arguments,
        std::uint64_t limit_seconds, std::unique_ptr<platform::LeftRunning>& left) const override;

    void set_hook(Hook hook);
    // Answers every call of the program with the message, as a failing tool would.
    void fail_program(const std::string& program, const std::string& message);

    std::vector<ToolCall> calls() const;
    std::vector<ToolCall> calls_of(const std::string& program) const;
    // How many tools left running are still held (not yet let go of, so not reaped).
    int left_running() const { return left_running_->load(); }
    std::map<std::string, std::string> quarantine() const;
    void clear_calls();

    // Keeps the attached images in this file instead of in memory, so that they outlive the
    // process as a real attach does: a launcher killed with an image attached leaves it to the
    // next one, which sees it in `hdiutil info`.
    void keep_attachments_in(std::filesystem::path file);
    // The mount points of the attached images.
    std::vector<std::string> attached() const;

  private:
    struct Attachment {
        std::string device;  // "/dev/disk<n>", the whole disk
        std::string image;
    };
    using Attachments = std::map<std::string, Attachment>;  // by mount point

    Result<std::string> play(const ToolCall& call) const;
    Attachments load_attachments() const;
    void save_attachments(const Attachments& attachments) const;

    mutable std::mutex mutex_;
    mutable std::vector<ToolCall> calls_;
    mutable Attachments attached_;
    std::filesystem::path attachments_file_;
    mutable std::map<std::string, std::string> quarantine_;
    Hook hook_;
    // Shared with the tools left running, which may outlive these stand-ins.
    std::shared_ptr<std::atomic<int>> left_running_ = std::make_shared<std::atomic<int>>(0);
};

// What a stand-in bundle holds.
struct BundleSpec {
    std::string identifier;
    std::string executable = "main";
    // The executable's slices by their Mach-O names ("x86_64", "x86_64h", "arm64", "arm64e"):
    // one name gives a thin file, several a universal one. Any other word gives a file that is
    // not Mach-O at all.
    std::string architectures = "x86_64 arm64";
    std::optional<std::string> signer = std::nullopt;  // "<identifier> <team>", Codex only
    // Programs in Contents/Resources, with the executable's slices: Codex's command-line
    // "codex" sits there beside the desktop app.
    std::vector<std::string> resource_programs = {};
};

// Writes the bundle as the stand-in tools read it.
void make_bundle(const std::filesystem::path& bundle, const BundleSpec& spec);

// Codex as OpenAI ships it: ChatGPT.app, whose executable is "ChatGPT", with the command-line
// codex in Contents/Resources.
inline constexpr const char* codex_bundle_name = "ChatGPT.app";
BundleSpec genuine_codex();
// The same app under its former name, Codex.app, whose executable was "Codex"; installed
// copies of it are still about.
BundleSpec legacy_codex();
BundleSpec genuine_switch();

// The program that opening the bundle starts: Contents/MacOS/<CFBundleExecutable>, which must
// be an ordinary file. A message when the Info.plist names none or it is missing, as Launch
// Services then refuses to open the app.
Result<std::filesystem::path> bundle_executable(const std::filesystem::path& bundle);

// An XML property list whose top-level dictionary holds the string entries, in order.
std::string xml_plist(const std::vector<std::pair<std::string, std::string>>& entries);

// The Mach-O CPU type and subtype of a slice name, none for an unknown name.
std::optional<std::pair<std::uint32_t, std::uint32_t>> mach_cpu(std::string_view slice);

// A thin Mach-O file: one 64-bit image header for the CPU, stored little-endian as on Intel
// and Apple silicon Macs, followed by a little filler.
std::string thin_macho(std::uint32_t cpu_type, std::uint32_t cpu_subtype);

// A universal file holding one thin image per CPU, its table with 32-bit offsets or, when
// wide, with 64-bit ones. Members start at multiples of 256 bytes after the table.
std::string universal_macho(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& cpus,
                            bool wide = false);

// The executable bytes for BundleSpec::architectures.
std::string executable_bytes(std::string_view architectures);

}  // namespace nb::dev
