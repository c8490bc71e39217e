#pragma once

// Test material for the updater: minisign keys and signatures made by the minisign tool,
// .tar.gz archives built entry by entry, and a stand-in launcher install on Linux whose
// "executable" is a shell script that records its version each time it runs.

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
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

inline std::string identity_json(const std::string& version) {
    return R"({"identifier":"com.nimbara.ai-assistant","version":")" + version + "\"}";
}

// The stand-in launcher: appends its version to `record` when it runs.
inline std::string launcher_script(const std::string& version,
                                   const std::filesystem::path& record) {
    return "#!/bin/sh\necho " + version + " >> " + record.string() + "\n";
}

// An installed program folder at `version`.
inline void make_install(const std::filesystem::path& folder, const std::string& version,
                         const std::filesystem::path& record) {
    write_file(folder / updater::identity_file, identity_json(version));
    auto exe = folder / updater::launcher_executable;
    write_file(exe, launcher_script(version, record));
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::group_exec);
}

// The release archive of a program folder at `version`, top folder named `top`.
inline std::string program_archive(const std::string& version, const std::filesystem::path& record,
                                   const std::string& top = "nimbara-ai-assistant") {
    return make_tar_gz({
        {top, ArchiveEntry::dir, "", 0755},
        {top + "/" + std::string(updater::identity_file), ArchiveEntry::file,
         identity_json(version)},
        {top + "/" + std::string(updater::launcher_executable), ArchiveEntry::file,
         launcher_script(version, record), 0755},
        {top + "/lib", ArchiveEntry::dir, "", 0755},
        {top + "/lib/data.txt", ArchiveEntry::file, "data of " + version},
        {top + "/lib/current", ArchiveEntry::symlink, "data.txt"},
    });
}

// Runs the installed launcher the way a user would and answers its exit status.
inline int run_installed(const std::filesystem::path& folder) {
    return std::system((folder / updater::launcher_executable).c_str());
}

}  // namespace nb::test
