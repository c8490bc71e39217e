#pragma once

// Test material for the updater: minisign keys and signatures made by the minisign tool,
// .tar.gz archives built entry by entry, and a stand-in launcher install whose "executable" is
// a shell script that records its version each time it runs. On Linux the install is the
// program folder with its identity file; on macOS it is an application bundle, signed ad hoc
// with a designated requirement that any build of the launcher meets, because the macOS
// updater takes only a bundle that meets the running bundle's requirement.

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "updater/install.hpp"

namespace nb::test {

inline std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

inline std::string unbase64(const std::string& text) {
    std::string out(text.size(), '\0');
    std::size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        throw std::runtime_error("not base64");
    out.resize(len);
    return out;
}

inline void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("command failed: " + command);
}

// A minisign key pair made by the minisign tool, without a password.
class SigningKey {
  public:
    explicit SigningKey(const std::filesystem::path& dir)
        : pub_(dir / "key.pub"), sec_(dir / "key.sec") {
        std::filesystem::create_directories(dir);
        run("minisign -G -W -p " + pub_.string() + " -s " + sec_.string());
    }
    // The form the launcher is configured with: base64 of the whole .pub file.
    std::string public_key() const { return base64(read_file(pub_)); }

    // Base64 of the .minisig file for `file`, as a feed carries it.
    std::string sign(const std::filesystem::path& file, bool legacy = false,
                     const std::string& trusted_comment = "nb release") const {
        auto sig = file.string() + ".minisig";
        std::filesystem::remove(sig);
        run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + sec_.string() + " -t '" +
            trusted_comment + "' -m " + file.string());
        return base64(read_file(sig));
    }

  private:
    std::filesystem::path pub_;
    std::filesystem::path sec_;
};

struct ArchiveEntry {
    enum Type { file, dir, symlink, hardlink, fifo };
    ArchiveEntry(std::string path_, Type type_ = file, std::string content_ = "", int mode_ = 0644)
        : path(std::move(path_)), type(type_), content(std::move(content_)), mode(mode_) {}
    std::string path;
    Type type;
    std::string content;  // file content, or the link target
    int mode;
};

// A gzip-compressed tar archive holding exactly these entries.
inline std::string make_tar_gz(const std::vector<ArchiveEntry>& entries) {
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                              archive_write_free);
    archive_write_add_filter_gzip(a.get());
    archive_write_set_format_pax_restricted(a.get());
    std::vector<char> buffer(16 * 1024 * 1024);
    std::size_t used = 0;
    if (archive_write_open_memory(a.get(), buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
        throw std::runtime_error("archive_write_open_memory");
    for (const auto& e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                            archive_entry_free);
        archive_entry_set_pathname(entry.get(), e.path.c_str());
        archive_entry_set_perm(entry.get(), e.mode);
        switch (e.type) {
            case ArchiveEntry::file:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
                break;
            case ArchiveEntry::dir:
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                break;
            case ArchiveEntry::symlink:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_symlink(entry.get(), e.content.c_str());
                break;
            case ArchiveEntry::hardlink:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_hardlink(entry.get(), e.content.c_str());
                break;
            case ArchiveEntry::fifo:
                archive_entry_set_filetype(entry.get(), AE_IFIFO);
                break;
        }
        if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK)
            throw std::runtime_error("archive_write_header");
        if (e.type == ArchiveEntry::file && !e.content.empty())
            archive_write_data(a.get(), e.content.data(), e.content.size());
    }
    archive_write_close(a.get());
    return std::string(buffer.data(), used);
}

// The stand-in launcher: appends its version to `record` when it runs.
inline std::string launcher_script(const std::string& version,
                                   const std::filesystem::path& record) {
    return "#!/bin/sh\necho " + version + " >> " + record.string() + "\n";
}

// Where each system keeps the parts of an install, relative to the install itself.
#ifdef __APPLE__
inline constexpr std::string_view install_name = "Nimbara AI Assistant.app";
inline constexpr std::string_view identity_path = "Contents/Info.plist";
inline constexpr std::string_view executable_path = "Contents/MacOS/nimbara-ai-assistant";
inline constexpr std::string_view data_path = "Contents/Resources";
#else
inline constexpr std::string_view install_name = "nimbara-ai-assistant";
inline constexpr std::string_view identity_path = updater::identity_file;
inline constexpr std::string_view executable_path = updater::launcher_executable;
inline constexpr std::string_view data_path = "lib";
#endif

// An install's name made of `stem`: a bundle's ends in ".app".
inline std::string install_named(const std::string& stem) {
#ifdef __APPLE__
    return stem + ".app";
#else
    return stem;
#endif
}

// A stand-in launcher program, or a faulty one.
struct Program {
    std::string version;
    std::optional<std::string> identifier = "com.nimbara.ai-assistant";  // none: no identity
    bool gives_version = true;
    bool executable = true;
    bool with_data = false;  // a data file and a link to it, as a release carries
};

// The identity the system reads: the identity file on Linux, the Info.plist on macOS.
inline std::string identity_of(const Program& p) {
#ifdef __APPLE__
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
        "<key>CFBundleIdentifier</key><string>" +
        *p.identifier +
        "</string>\n<key>CFBundleExecutable</key><string>nimbara-ai-assistant</string>\n"
        "<key>CFBundlePackageType</key><string>APPL</string>\n";
    if (p.gives_version)
        plist += "<key>CFBundleShortVersionString</key><string>" + p.version + "</string>\n";
    return plist + "</dict></plist>\n";
#else
    std::string json = R"({"identifier":")" + *p.identifier + "\"";
    if (p.gives_version) json += R"(,"version":")" + p.version + "\"";
    return json + "}";
#endif
}

// Writes the program into `folder` (which it creates).
inline void write_program(const std::filesystem::path& folder, const Program& p,
                          const std::filesystem::path& record) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    if (p.identifier) write_file(folder / identity_path, identity_of(p));
    auto exe = folder / executable_path;
    write_file(exe, launcher_script(p.version, record));
    fs::permissions(exe, p.executable ? fs::perms(0750) : fs::perms(0640));
    if (p.with_data) {
        write_file(folder / data_path / "data.txt", "data of " + p.version);
        fs::create_symlink("data.txt", folder / data_path / "current");
    }
#ifdef __APPLE__
    // A bundle without an identity cannot be signed; it is refused for that alone.
    if (p.identifier)
        run("/usr/bin/codesign --force --sign - "
            "-r='designated => identifier \"com.nimbara.ai-assistant\"' '" +
            folder.string() + "'");
#endif
}

// An installed launcher at `version`.
inline void make_install(const std::filesystem::path& folder, const std::string& version,
                         const std::filesystem::path& record) {
    write_program(folder, {.version = version}, record);
}

// The release archive of the program, its top folder named `top`: everything under the folder
// as written, so that a signature made on disk travels with it.
inline std::string archive_of(const Program& p, const std::filesystem::path& record,
                              const std::string& top = std::string(install_name)) {
    namespace fs = std::filesystem;
    TempDir dir;
    write_program(dir / top, p, record);
    std::map<std::string, ArchiveEntry> sorted;  // folders before what they hold
    sorted.emplace(top, ArchiveEntry(top, ArchiveEntry::dir, "", 0755));
    for (const auto& e : fs::recursive_directory_iterator(dir / top)) {
        auto name = e.path().lexically_relative(dir.path()).string();
        auto mode = static_cast<int>(e.symlink_status().permissions() & fs::perms::mask);
        if (e.is_symlink())
            sorted.emplace(name, ArchiveEntry(name, ArchiveEntry::symlink,
                                              fs::read_symlink(e.path()).string()));
        else if (e.is_directory())
            sorted.emplace(name, ArchiveEntry(name, ArchiveEntry::dir, "", mode));
        else
            sorted.emplace(name, ArchiveEntry(name, ArchiveEntry::file, read_file(e.path()), mode));
    }
    std::vector<ArchiveEntry> entries;
    for (auto& [name, entry] : sorted) entries.push_back(std::move(entry));
    return make_tar_gz(entries);
}

// The release archive of a launcher at `version`, top folder named `top`.
inline std::string program_archive(const std::string& version, const std::filesystem::path& record,
                                   const std::string& top = std::string(install_name)) {
    return archive_of({.version = version, .with_data = true}, record, top);
}

// Runs the installed launcher the way a user would and answers its exit status.
inline int run_installed(const std::filesystem::path& folder) {
    return std::system((folder / executable_path).c_str());
}

// The names of the entries in a folder, to see what an install left beside it.
inline std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace nb::test
