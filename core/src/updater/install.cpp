#include "updater/install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/folders.hpp"
#include "common/home.hpp"
#include "file_access/file_ops.hpp"
#include "file_access/working_folders.hpp"
#include "updater/platform.hpp"

namespace nb::updater {
namespace fs = std::filesystem;
using file_access::file_ops;
using file_access::lock_folder;
using file_access::remove_tree;

namespace {

// Folders are made owner-only while they are filled and get their own modes at the end, so a
// read-only folder in a release cannot stop its own unpacking.
constexpr mode_t working_folder_mode = 0700;
// The mode of folders that the archive implies but does not list.
constexpr mode_t implied_folder_mode = 0755;
// Longest path of an archive entry: PATH_MAX on macOS, the smaller of the two systems'.
constexpr std::size_t max_entry_path = 1024;
// The previous install's copy kept by launchers before the swap became one step.
constexpr std::string_view legacy_previous = "previous";

std::unexpected<InstallError> refuse(std::string detail) {
    return std::unexpected(InstallError{std::move(detail), true});
}
std::unexpected<InstallError> broken(std::string detail) {
    return std::unexpected(InstallError{std::move(detail), false});
}
std::string errno_text() {
    return std::strerror(errno);
}

struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

bool is_real_folder(const fs::path& path) {
    struct stat status {};
    return file_ops().lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool is_missing(const fs::path& path) {
    struct stat status {};
    return file_ops().lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

std::string staging_prefix(const fs::path& location) {
    return "." + location.filename().string() + std::string(staging_marker);
}

// The staging folder of one install, locked while it exists and removed with everything in it
// when its owner goes away, unless told to keep it. Whatever it holds is never the only copy of
// a program: the swap exchanges, so the install location always holds one.
class Staging {
  public:
    static InstallResult<Staging> create(const fs::path& location) {
        auto folder = file_access::make_working_folder(
            location.parent_path(), staging_prefix(location), working_folder_mode);
        if (!folder)
            return broken("cannot create a staging folder beside the install: " + errno_text());
        Staging staging(std::move(folder->path), location.filename());
        staging.lock_ = std::move(folder->lock);
        return staging;
    }
    Staging(Staging&& other) noexcept
        : path_(std::exchange(other.path_, {})),
          name_(std::move(other.name_)),
          lock_(std::move(other.lock_)),
          keep_(other.keep_) {}
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    Staging& operator=(Staging&&) = delete;
    ~Staging() {
        // Removed while still locked, so that a recovery elsewhere leaves it alone meanwhile.
        if (!path_.empty() && !keep_) remove_tree(path_);
    }

    const fs::path& path() const { return path_; }
    // The new program, under the install's own name, once it is complete and checked.
    fs::path ready() const { return path_ / staging_ready / name_; }
    void keep() { keep_ = true; }

  private:
    Staging(fs::path path, fs::path name) : path_(std::move(path)), name_(std::move(name)) {}
    fs::path path_;
    fs::path name_;
    Descriptor lock_;
    bool keep_ = false;
};

// Splits an archive path into its components, dropping "." and empty ones. Nothing when the
// path is absolute or climbs with "..".
std::optional<std::vector<std::string>> safe_components(std::string_view path) {
    if (path.empty() || path.front() == '/') return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        auto part = path.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

// A relative link target, resolved by name from the link's folder, stays inside the top folder.
bool link_stays_inside(const std::vector<std::string>& link, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    std::vector<std::string> resolved(link.begin(), link.end() - 1);
    std::size_t start = 0;
    while (start <= target.size()) {
        auto end = target.find('/', start);
        if (end == std::string_view::npos) end = target.size();
        auto part = target.substr(start, end - start);
        if (part == "..") {
            // Climbing to or above the top folder leaves it.
            if (resolved.size() <= 1) return false;
            resolved.pop_back();
        } else if (!part.empty() && part != ".") {
            resolved.emplace_back(part);
        }
        start = end + 1;
    }
    return true;
}

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += '/';
        text += parts[i];
    }
    return text;
}

bool is_within(const fs::path& path, const fs::path& root) {
    auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return r == root.end();
}

// After unpacking, every link must really resolve inside the top folder: the names alone do not
// show links that lead through other links.
InstallResult<void> check_links(const fs::path& top) {
    std::error_code ec;
    fs::recursive_directory_iterator it(top, fs::directory_options::none, ec), end;
    if (ec) return broken("cannot read the unpacked folder");
    for (; it != end; it.increment(ec)) {
        if (ec) return broken("cannot read the unpacked folder");
        if (!it->is_symlink(ec)) continue;
        auto resolved = fs::weakly_canonical(it->path(), ec);
        if (ec || !is_within(resolved, top)) return refuse("unsafe archive: a link leads outside");
    }
    return {};
}

// Writes an archive's entries itself, through the file operations, so that every write can be
// counted, bounded and made to fail in tests. Links are made last: while files are written no
// link exists in the tree, so no write can be led elsewhere by one.
class Unpacker {
  public:
    Unpacker(archive* in, fs::path into, const UnpackLimits& limits, std::uint64_t space)
        : in_(in), into_(std::move(into)), limits_(limits), space_(space) {}

    InstallResult<fs::path> run() {
        archive_entry* entry = nullptr;
        while (true) {
            int rc = archive_read_next_header(in_, &entry);
            if (rc == ARCHIVE_EOF) break;
            if (rc != ARCHIVE_OK) return refuse("the archive is damaged");
            if (auto ok = unpack_entry(entry); !ok) return std::unexpected(ok.error());
        }
        if (!top_) return refuse("the archive is empty");
        for (const auto& [path, target] : links_) {
            if (file_ops().symlink(target.c_str(), path.c_str()) != 0) {
                const int error = errno;
                return collision(error, "cannot create the link " + path.string());
            }
        }
        // Deepest first, so that closing a folder to writing does not stop its children.
        for (auto it = folder_modes_.rbegin(); it != folder_modes_.rend(); ++it) {
            if (file_ops().chmod(it->first.c_str(), it->second) != 0)
                return broken("cannot set the mode of " + it->first.string());
        }
        fs::path top_path = into_ / *top_;
        if (!is_real_folder(top_path)) return refuse("archive's top-level entry is not a folder");
        if (auto ok = check_links(top_path); !ok) return std::unexpected(ok.error());
        return top_path;
    }

  private:
    // Something is already where the archive puts an entry: two entries collide, which no
    // sound release does. Any other failure is this machine's.
    static std::unexpected<InstallError> collision(int error, const std::string& detail) {
        if (error == EEXIST || error == ENOTDIR)
            return refuse("archive entries collide: " + detail);
        return broken(detail + ": " + std::strerror(error));
    }

    InstallResult<void> count_entry() {
        if (++entries_ > limits_.max_entries) return refuse("the archive has too many entries");
        return {};
    }

    // The folder exists as a real folder, made (and counted) if it did not.
    InstallResult<void> make_folder(const fs::path& path, bool listed, mode_t mode) {
        if (!folder_modes_.contains(path)) {
            if (auto ok = count_entry(); !ok) return ok;
            if (file_ops().mkdir(path.c_str(), working_folder_mode) != 0) {
                const int error = errno;
                return collision(error, "cannot create " + path.string());
            }
            folder_modes_[path] = implied_folder_mode;
        }
        if (listed) folder_modes_[path] = mode;
        return {};
    }

    InstallResult<void> unpack_entry(archive_entry* entry) {
        const char* name = archive_entry_pathname(entry);
        // No file system takes longer paths; the bound also keeps the checks below cheap.
        if (name && std::strlen(name) > max_entry_path)
            return refuse("an archive path is too long");
        auto parts = safe_components(name ? name : "");
        if (!parts) return refuse("unsafe archive: absolute path or \"..\"");
        if (parts->empty()) return {};  // the "./" entry of archives made with `tar -C dir .`
        if (!top_) top_ = parts->front();
        if (parts->front() != *top_) return refuse("archive holds more than one top-level entry");
        if (!link_paths_.empty()) {
            std::string prefix = parts->front();
            for (std::size_t n = 1; n < parts->size(); prefix += "/" + (*parts)[n++]) {
                if (link_paths_.contains(prefix))
                    return refuse("unsafe archive: an entry lies under a link");
            }
        }

        const char* hardlink = archive_entry_hardlink(entry);
        auto type = hardlink ? AE_IFREG : archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return refuse("unsafe archive: special file");
        if (parts->size() == 1 && type != AE_IFDIR)
            return refuse("archive's top-level entry is not a folder");

        // Its folders, including those the archive only implies.
        fs::path destination = into_;
        for (std::size_t n = 0; n + 1 < parts->size(); ++n) {
            destination /= (*parts)[n];
            if (auto ok = make_folder(destination, false, 0); !ok) return ok;
        }
        destination /= parts->back();
        // The release runs as this user; it has no business with set-id bits.
        const mode_t mode = archive_entry_perm(entry) & 0777;

        if (type == AE_IFDIR) return make_folder(destination, true, mode);
        if (auto ok = count_entry(); !ok) return ok;
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !link_stays_inside(*parts, target))
                return refuse("unsafe archive: a link leads outside");
            link_paths_.insert(joined(*parts, parts->size()));
            links_.emplace_back(destination, target);
            return {};
        }
        if (hardlink) {
            auto link_parts = safe_components(hardlink);
            if (!link_parts || !files_.contains(joined(*link_parts, link_parts->size())))
                return refuse("unsafe archive: a hard link to something it did not unpack");
            fs::path existing = into_;
            for (const auto& part : *link_parts) existing /= part;
            if (file_ops().link(existing.c_str(), destination.c_str()) != 0) {
                const int error = errno;
                return collision(error, "cannot create the link " + destination.string());
            }
            return {};
        }
        if (auto ok = write_file(entry, destination, mode); !ok) return ok;
        files_.insert(joined(*parts, parts->size()));
        return {};
    }

    InstallResult<void> write_file(archive_entry* entry, const fs::path& destination, mode_t mode) {
        // Counted at the size the archive announces, before a byte is written; reading the
        // data cannot give more than that.
        const auto size =
            static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry)));
        bytes_ += size;
        if (bytes_ > limits_.max_bytes) return refuse("the archive unpacks to more than allowed");
        if (bytes_ > space_) return broken("not enough free space to unpack the update");

        auto& ops = file_ops();
        auto fd = file_access::owned_descriptor(ops.open(
            destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            const int error = errno;
            return collision(error, "cannot create " + destination.string());
        }
        char buffer[64 * 1024];
        while (true) {
            la_ssize_t got = archive_read_data(in_, buffer, sizeof buffer);
            if (got == 0) break;
            if (got < 0) return refuse("the archive is damaged");
            if (!file_access::write_all(fd.get(), {buffer, static_cast<std::size_t>(got)}))
                return broken("cannot write " + destination.string() + ": " + errno_text());
        }
        // On stable storage before the swap can make it the install.
        if (ops.fsync(fd.get()) != 0 || ops.fchmod(fd.get(), mode) != 0 || fd.close() != 0)
            return broken("cannot write " + destination.string() + ": " + errno_text());
        return {};
    }

    archive* in_;
    fs::path into_;
    UnpackLimits limits_;
    std::uint64_t space_;
    std::optional<std::string> top_;
    std::uint64_t entries_ = 0;
    std::uint64_t bytes_ = 0;
    std::map<fs::path, mode_t> folder_modes_;
    std::vector<std::pair<fs::path, std::string>> links_;
    std::set<std::string> link_paths_;
    std::set<std::string> files_;
};

// Bytes this user may still write on the volume of `path`.
std::optional<std::uint64_t> free_bytes(const fs::path& path) {
    struct statvfs volume {};
    if (file_ops().statvfs(path.c_str(), &volume) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

InstallResult<void> step(const InstallOptions& options, InstallStep which) {
    if (!options.before_step) return {};
    if (auto ok = options.before_step(which); !ok) return broken(ok.error());
    return {};
}

// Makes the swap itself durable before the new version is started. It has happened already,
// so a failure here changes nothing about the outcome.
void sync_folder(const fs::path& folder) {
    auto fd = file_access::owned_descriptor(
        file_ops().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (fd.get() >= 0) file_ops().fsync(fd.get());
}

}  // namespace

Status check_location(const fs::path& location) {
    if (!location.is_absolute()) return fail("install location is not absolute");
    // Gatekeeper runs quarantined apps from a random read-only mount; replacing that copy would
    // change nothing the user starts next time.
    if (location.string().find("/AppTranslocation/") != std::string::npos)
        return fail("the running copy is translocated");
    struct statvfs volume {};
    if (file_ops().statvfs(location.c_str(), &volume) != 0)
        return fail("install location is unreadable");
    if (volume.f_flag & ST_RDONLY) return fail("install location is on a read-only volume");
    if (::access(location.parent_path().c_str(), W_OK | X_OK) != 0 ||
        ::access(location.c_str(), W_OK | X_OK) != 0)
        return fail("install location is not writable by this user");
    return {};
}

InstallResult<fs::path> unpack_archive(std::string_view archive_bytes, const fs::path& into,
                                       const UnpackLimits& limits) {
    auto available = free_bytes(into);
    if (!available) return broken("cannot read the free space of the install's volume");
    // Refused before anything is written when the volume is nearly full: the unpacked program
    // is hardly smaller than its archive.
    if (*available < limits.free_space_reserve + archive_bytes.size())
        return broken("not enough free space to unpack the update");

    std::unique_ptr<archive, ReadCloser> in(archive_read_new());
    if (!in) return broken("cannot prepare the archive reader");
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    if (archive_read_open_memory(in.get(), archive_bytes.data(), archive_bytes.size()) !=
        ARCHIVE_OK)
        return refuse("the release is not a .tar.gz archive");
    return Unpacker(in.get(), into, limits, *available - limits.free_space_reserve).run();
}

InstallResult<void> install_archive(std::string_view archive, const InstallOptions& options) {
    const fs::path& location = options.location;
    if (options.version.empty()) return broken("no version to expect of the new program");
    if (auto ok = step(options, InstallStep::check_location); !ok) return ok;
    // What an earlier, interrupted install left is cleared first; that may also bring back a
    // missing install.
    (void)recover_interrupted_installs(location);
    if (auto ok = check_location(location); !ok) return broken(ok.error());
    if (auto ok = platform::check_identity(location); !ok)
        return broken("the running program is not an installed launcher: " + ok.error());

    auto staging = Staging::create(location);
    if (!staging) return std::unexpected(staging.error());
    if (auto ok = step(options, InstallStep::unpack); !ok) return ok;
    fs::path unpack_dir = staging->path() / "unpacked";
    if (file_ops().mkdir(unpack_dir.c_str(), working_folder_mode) != 0)
        return broken("cannot create the unpack folder: " + errno_text());
    auto candidate = unpack_archive(archive, unpack_dir, options.limits);
    if (!candidate) return std::unexpected(candidate.error());

    if (auto ok = step(options, InstallStep::check_candidate); !ok) return ok;
    if (auto ok = platform::check_candidate(*candidate, location); !ok) return refuse(ok.error());
    auto version = platform::program_version(*candidate);
    if (!version) return refuse(version.error());
    if (*version != options.version)
        return refuse("the new program reports version " + *version + ", not " + options.version);
    if (file_ops().mkdir(staging->ready().parent_path().c_str(), working_folder_mode) != 0 ||
        file_ops().rename(candidate->c_str(), staging->ready().c_str()) != 0)
        return broken("cannot set the new version ready: " + errno_text());

    // The swap: one exchange on the install's own volume, so the install's name leads to the
    // old program or to the new one at every instant, whatever happens to this process.
    if (auto ok = step(options, InstallStep::swap); !ok) return ok;
    if (file_ops().exchange(staging->ready().c_str(), location.c_str()) != 0)
        return broken("cannot swap the new version into place: " + errno_text());
    sync_folder(location.parent_path());

    // The old version is now in the staging folder, which goes with it.
    if (auto ok = step(options, InstallStep::remove_backup); !ok) staging->keep();
    return {};
}

Status recover_interrupted_installs(const fs::path& location) {
    const std::string prefix = staging_prefix(location);
    std::vector<fs::path> leftovers;
    std::error_code ec;
    for (fs::directory_iterator it(location.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().filename().string().starts_with(prefix) && is_real_folder(it->path()))
            leftovers.push_back(it->path());
    }
    if (ec) return fail("cannot list the install's folder");

    bool restored = !is_missing(location);
    for (const auto& folder : leftovers) {
        auto lock = lock_folder(folder);
        if (!lock) continue;  // an install at work, or unreadable: not ours to touch
        if (!restored) {
            for (const fs::path& kept :
                 {folder / staging_ready / location.filename(), folder / legacy_previous}) {
                if (!is_real_folder(kept) || !platform::check_identity(kept)) continue;
                if (file_ops().rename(kept.c_str(), location.c_str()) == 0) {
                    restored = true;
                    break;
                }
            }
        }
        remove_tree(folder);
    }
    if (!restored) return fail("the install is missing and no complete copy was found");
    return {};
}

namespace {

#if defined(__APPLE__)
constexpr bool folders_ask_consent = true;
#else
constexpr bool folders_ask_consent = false;
#endif

}  // namespace

bool listing_asks_no_consent(const fs::path& folder, const fs::path& home) {
    return lies_within_folder(folder, "/Applications") ||
           lies_within_folder(folder, home / "Applications");
}

void recover_interrupted_installs() {
    auto location = running_install_location();
    if (!location) return;
    // A launcher opened where it was downloaded (or from the Desktop, a disk image, a copy that
    // Gatekeeper translocated) must not greet its user with a request for that folder.
    if constexpr (folders_ask_consent) {
        auto home_dir = nb::home();
        if (!home_dir || !listing_asks_no_consent(location->parent_path(), *home_dir)) return;
    }
    (void)recover_interrupted_installs(*location);
}

Result<fs::path> running_install_location() {
    static std::once_flag once;
    static Result<fs::path> location = fail("not located yet");
    std::call_once(once, [] { location = platform::locate_running_install(); });
    return location;
}

}  // namespace nb::updater
