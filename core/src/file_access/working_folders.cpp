#include "file_access/working_folders.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/unique_name.hpp"
#include "file_access/file_access.hpp"
#include "file_access/file_ops.hpp"

namespace nb::file_access {

namespace fs = std::filesystem;

namespace {

// Folders are made owner-writable before their entries are removed, so that a read-only folder
// in what an install copied cannot keep its contents.
constexpr mode_t writable_folder_mode = 0700;

// Put after a working folder's prefix in the name it is made and locked under before it is
// renamed into place. The hyphen is no character of make_unique_entry's, so a sweep of folders
// named with the prefix alone never takes one; the sweep takes them by this name instead.
constexpr std::string_view unfinished_marker = "new-";
// A sweep can take a folder in the moment between its creation and its lock at most once per
// sweep; this many in a row is no longer that.
constexpr int creation_attempts = 16;

constexpr int open_folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string unfinished_prefix(std::string_view prefix) {
    return std::string(prefix) + std::string(unfinished_marker);
}

// Renames `from` to a new name in `parent` with `prefix`. The name is checked to be free first:
// a plain rename would replace an empty folder there, and renaming that fails when the target
// exists is not offered by every volume (SMB among them). Between the look and the rename only
// something that guessed the random name could take it.
std::optional<fs::path> move_to_new_name(const fs::path& from, const fs::path& parent,
                                         std::string_view prefix) {
    auto& ops = file_ops();
    return make_unique_entry(parent, prefix, [&](const fs::path& candidate) {
        struct stat status {};
        if (ops.lstat(candidate.c_str(), &status) == 0) {
            errno = EEXIST;
            return -1;
        }
        if (errno != ENOENT) return -1;
        if (ops.rename(from.c_str(), candidate.c_str()) == 0) return 0;
        if (errno == ENOTEMPTY) errno = EEXIST;
        return -1;
    });
}

bool remove_on_device(const fs::path& path, dev_t device) {
    auto& ops = file_ops();
    struct stat status {};
    if (ops.lstat(path.c_str(), &status) != 0) return errno == ENOENT;
    if (!S_ISDIR(status.st_mode)) return ops.unlink(path.c_str()) == 0 || errno == ENOENT;
    // Another device below the tree is something mounted there: left alone, whatever it holds.
    if (status.st_dev != device) return false;
    if ((status.st_mode & 0700) != 0700) ops.chmod(path.c_str(), writable_folder_mode);
    std::vector<fs::path> children;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        children.push_back(it->path());
    bool emptied = !ec;
    for (const auto& child : children) emptied = remove_on_device(child, device) && emptied;
    return emptied && (ops.rmdir(path.c_str()) == 0 || errno == ENOENT);
}

}  // namespace

std::optional<WorkingFolder> make_working_folder(const fs::path& parent, std::string_view prefix,
                                                 mode_t mode) {
    auto& ops = file_ops();
    const std::string unfinished = unfinished_prefix(prefix);
    for (int attempt = 0; attempt < creation_attempts; ++attempt) {
        auto made = make_unique_entry(parent, unfinished, [&](const fs::path& candidate) {
            return ops.mkdir(candidate.c_str(), mode);
        });
        if (!made) return std::nullopt;
        auto lock = owned_descriptor(ops.open(made->c_str(), open_folder_flags, 0));
        if (lock.get() < 0) {
            if (errno == ENOENT) continue;  // a sweep removed it before it was locked
            const int error = errno;
            (void)ops.rmdir(made->c_str());
            errno = error;
            return std::nullopt;
        }
        if (ops.flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) continue;  // a sweep holds it and removes it
            // The volume keeps no lock on a folder: used without one, since no sweep can lock
            // it either.
            lock = Descriptor();
        }
        auto path = move_to_new_name(*made, parent, prefix);
        if (path) return WorkingFolder{std::move(*path), std::move(lock)};
        // Gone: a sweep removed it before the lock, which then took hold of nothing.
        if (errno == ENOENT) continue;
        const int error = errno;
        (void)ops.rmdir(made->c_str());
        errno = error;
        return std::nullopt;
    }
    errno = EAGAIN;
    return std::nullopt;
}

std::optional<Descriptor> lock_folder(const fs::path& folder) {
    auto fd = owned_descriptor(file_ops().open(folder.c_str(), open_folder_flags, 0));
    if (fd.get() < 0 || file_ops().flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    return fd;
}

bool remove_tree(const fs::path& path) {
    struct stat status {};
    if (file_ops().lstat(path.c_str(), &status) != 0) return errno == ENOENT;
    return remove_on_device(path, status.st_dev);
}

std::vector<LeftoverFolder> leftover_folders(const fs::path& folder, std::string_view prefix) {
    std::vector<LeftoverFolder> found;
    const uid_t user = ::geteuid();
    for (const std::string& named : {std::string(prefix), unfinished_prefix(prefix)}) {
        auto entries = own_entries(folder, named);
        if (!entries) return found;
        for (const std::string& name : entries->names) {
            Descriptor lock(::openat(entries->folder.get(), name.c_str(), open_folder_flags));
            struct stat status {};
            if (lock.get() < 0 || ::fstat(lock.get(), &status) != 0 || !S_ISDIR(status.st_mode) ||
                status.st_uid != user || file_ops().flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
                continue;
            found.push_back({folder / name, std::move(lock)});
        }
    }
    return found;
}

}  // namespace nb::file_access
