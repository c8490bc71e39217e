#include "file_access/file_access.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/unique_name.hpp"
#include "file_access/file_ops.hpp"

namespace nb::file_access {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view not_absolute = "配置目录必须是绝对路径。";
constexpr std::string_view contains_link = "配置路径包含链接，请使用普通本地目录。";
constexpr std::string_view cannot_inspect = "无法检查配置目录权限。";
constexpr std::string_view cannot_read = "无法读取已有配置。";
constexpr std::string_view not_ordinary = "配置文件过大或不是普通文件。";
constexpr std::string_view json_broken = "已有 JSON 配置损坏，请先修复。";
constexpr std::string_view json_not_object = "已有 JSON 配置格式不正确。";
constexpr std::string_view invalid_path = "无效的配置路径。";
constexpr std::string_view cannot_create_directory = "无法创建配置目录。";
constexpr std::string_view cannot_create_temporary = "无法创建配置暂存文件。";
constexpr std::string_view cannot_save_temporary = "无法保存配置暂存文件。";
constexpr std::string_view cannot_replace = "无法替换配置文件，请关闭正在使用配置的软件。";
constexpr std::string_view cannot_protect = "无法保护本地配置的访问权限。";

// Deletes the temporary file when the write does not get as far as the rename.
class TemporaryFile {
  public:
    explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!path_.empty()) file_ops().unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const fs::path& path() const { return path_; }
    void keep() { path_.clear(); }

  private:
    fs::path path_;
};

bool is_missing(int error) {
    return error == ENOENT;
}

// Makes the rename itself durable. The replacement has already happened when this runs, so a
// failure here is not reported: the caller must not be told that the target is unchanged.
void sync_directory(const fs::path& directory) {
    auto& ops = file_ops();
    auto fd = owned_descriptor(ops.open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (fd.get() >= 0) ops.fsync(fd.get());
}

}  // namespace

bool make_directories(const fs::path& directory) {
    auto& ops = file_ops();
    struct stat status {};
    if (ops.stat(directory.c_str(), &status) == 0) return S_ISDIR(status.st_mode);
    if (!is_missing(errno)) return false;
    fs::path parent = directory.parent_path();
    if (!parent.empty() && parent != directory && !make_directories(parent)) return false;
    if (ops.mkdir(directory.c_str(), 0777) == 0) return true;
    // Someone else may have created it in the meantime; that is as good.
    return errno == EEXIST && ops.stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

Status check_path(const fs::path& path) {
    if (!path.is_absolute()) return fail(not_absolute);
    auto& ops = file_ops();
    fs::path entry = path;
    while (true) {
        struct stat status {};
        if (ops.lstat(entry.c_str(), &status) != 0) {
            if (!is_missing(errno)) return fail(cannot_inspect);
        } else if (S_ISLNK(status.st_mode)) {
            return fail(contains_link);
        }
        fs::path parent = entry.parent_path();
        if (parent.empty() || parent == entry) return {};
        entry = std::move(parent);
    }
}

Result<std::optional<std::string>> read_optional(const fs::path& path) {
    if (auto checked = check_path(path); !checked) return fail(checked.error());
    auto& ops = file_ops();
    struct stat status {};
    if (ops.stat(path.c_str(), &status) != 0) {
        if (is_missing(errno)) return std::nullopt;
        return fail(cannot_read);
    }
    auto too_large = [](off_t size) { return static_cast<std::uintmax_t>(size) > max_file_size; };
    if (!S_ISREG(status.st_mode) || too_large(status.st_size)) return fail(not_ordinary);

    auto fd = owned_descriptor(ops.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (fd.get() < 0) return fail(cannot_read);
    // The file may have been swapped since the lookup; judge what was actually opened.
    if (ops.fstat(fd.get(), &status) != 0) return fail(cannot_read);
    if (!S_ISREG(status.st_mode) || too_large(status.st_size)) return fail(not_ordinary);

    // Read one byte past the limit so that a file that grew meanwhile is still refused.
    std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            if (bytes.size() > max_file_size) return fail(not_ordinary);
            bytes.resize(std::min<std::size_t>(bytes.size() * 2 + 1, max_file_size + 1));
        }
        ssize_t got = ops.read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(cannot_read);
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > max_file_size) return fail(not_ordinary);
    bytes.resize(filled);
    return bytes;
}

Result<nlohmann::json> read_object(const fs::path& path) {
    auto bytes = read_optional(path);
    if (!bytes) return fail(bytes.error());
    if (!*bytes) return nlohmann::json::object();
    auto value = nb::parse_json(**bytes);
    if (value.is_discarded()) return fail(json_broken);
    if (!value.is_object()) return fail(json_not_object);
    return value;
}

Status atomic_write(const fs::path& path, std::string_view bytes) {
    if (auto checked = check_path(path); !checked) return checked;
    if (!path.has_filename() || !path.has_parent_path()) return fail(invalid_path);
    const fs::path directory = path.parent_path();
    if (!make_directories(directory)) return fail(cannot_create_directory);

    auto& ops = file_ops();
    int raw_fd = -1;
    auto made = make_unique_entry(directory, temporary_prefix, [&](const fs::path& candidate) {
        raw_fd = ops.open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        return raw_fd >= 0 ? 0 : -1;
    });
    if (!made) return fail(cannot_create_temporary);
    TemporaryFile temporary(std::move(*made));
    auto fd = owned_descriptor(raw_fd);
    // The creation mode is filtered by the umask; the file must end up exactly 0600.
    if (ops.fchmod(fd.get(), 0600) != 0) return fail(cannot_create_temporary);

    if (!write_all(fd.get(), bytes) || ops.fsync(fd.get()) != 0 || fd.close() != 0)
        return fail(cannot_save_temporary);

    if (ops.rename(temporary.path().c_str(), path.c_str()) != 0) return fail(cannot_replace);
    temporary.keep();
    sync_directory(directory);
    return {};
}

std::optional<OwnEntries> own_entries(const fs::path& folder, std::string_view prefix) {
    if (!check_path(folder)) return std::nullopt;
    OwnEntries out;
    out.folder =
        Descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (out.folder.get() < 0) return std::nullopt;
    // The listing reads through its own descriptor, so the folder's stays open for the looks.
    const int listed = ::dup(out.folder.get());
    if (listed < 0) return std::nullopt;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listed), ::closedir);
    if (!listing) {
        ::close(listed);
        return std::nullopt;
    }
    while (const dirent* entry = ::readdir(listing.get()))
        if (is_unique_entry_name(entry->d_name, prefix)) out.names.emplace_back(entry->d_name);
    return out;
}

void remove_leftover_temporaries(const fs::path& folder) {
    auto entries = own_entries(folder, temporary_prefix);
    if (!entries) return;
    const int fd = entries->folder.get();
    const uid_t user = ::geteuid();
    for (const std::string& name : entries->names) {
        struct stat status {};
        if (::fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(status.st_mode) || status.st_uid != user) continue;
        // Removes the name, never what a link there would lead to.
        ::unlinkat(fd, name.c_str(), 0);
    }
}

Status private_mode(const fs::path& path, bool is_directory) {
    if (file_ops().chmod(path.c_str(), is_directory ? 0700 : 0600) != 0)
        return fail(cannot_protect);
    return {};
}

}  // namespace nb::file_access
