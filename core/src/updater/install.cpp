#include "updater/install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "updater/platform.hpp"

namespace nb::updater {
namespace fs = std::filesystem;

namespace {

struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};

// A staging folder beside the install. Removed with everything in it when its owner goes away.
// While it holds the previous version (between the two renames of the swap) leaving early, by
// any path, first puts that version back; if even that fails the folder is kept, since it holds
// the only copy.
class Staging {
  public:
    static Result<Staging> create(const fs::path& location) {
        std::string pattern =
            (location.parent_path() / ("." + location.filename().string() + ".update-XXXXXX"))
                .string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return fail("cannot create a staging folder beside the install");
        return Staging(fs::path(pattern), location);
    }
    Staging(Staging&& other) noexcept
        : path_(std::exchange(other.path_, {})),
          location_(std::move(other.location_)),
          holds_previous_(other.holds_previous_),
          keep_(other.keep_) {}
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    Staging& operator=(Staging&&) = delete;
    ~Staging() {
        if (path_.empty()) return;
        std::error_code ec;
        if (holds_previous_ && !restore_previous()) return;
        if (!keep_) fs::remove_all(path_, ec);
    }

    const fs::path& path() const { return path_; }
    fs::path previous() const { return path_ / "previous"; }

    // Moves the install into the staging folder.
    Status take_previous() {
        std::error_code ec;
        fs::rename(location_, previous(), ec);
        if (ec) return fail("cannot move the running version aside: " + ec.message());
        holds_previous_ = true;
        return {};
    }
    // The new version is in place: what is in here now is only clutter.
    void release_previous() { holds_previous_ = false; }
    // Puts the previous version back; false (and the folder is kept) when that fails.
    bool restore_previous() {
        std::error_code ec;
        fs::rename(previous(), location_, ec);
        if (ec) {
            keep_ = true;
            return false;
        }
        holds_previous_ = false;
        return true;
    }
    void keep() { keep_ = true; }

  private:
    Staging(fs::path path, fs::path location)
        : path_(std::move(path)), location_(std::move(location)) {}
    fs::path path_;
    fs::path location_;
    bool holds_previous_ = false;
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

bool is_within(const fs::path& path, const fs::path& root) {
    auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return r == root.end();
}

// After unpacking, every link must really resolve inside the top folder: the names alone do not
// show links that lead through other links.
Status check_links(const fs::path& top) {
    std::error_code ec;
    fs::recursive_directory_iterator it(top, fs::directory_options::none, ec), end;
    if (ec) return fail("cannot read the unpacked folder");
    for (; it != end; it.increment(ec)) {
        if (ec) return fail("cannot read the unpacked folder");
        if (!it->is_symlink(ec)) continue;
        auto resolved = fs::weakly_canonical(it->path(), ec);
        if (ec || !is_within(resolved, top)) return fail("unsafe archive: a link leads outside");
    }
    return {};
}

Status step(const InstallOptions& options, InstallStep which) {
    if (!options.before_step) return {};
    return options.before_step(which);
}

}  // namespace

Status check_location(const fs::path& location) {
    if (!location.is_absolute()) return fail("install location is not absolute");
    // Gatekeeper runs quarantined apps from a random read-only mount; replacing that copy would
    // change nothing the user starts next time.
    if (location.string().find("/AppTranslocation/") != std::string::npos)
        return fail("the running copy is translocated");
    struct statvfs volume {};
    if (::statvfs(location.c_str(), &volume) != 0) return fail("install location is unreadable");
    if (volume.f_flag & ST_RDONLY) return fail("install location is on a read-only volume");
    if (::access(location.parent_path().c_str(), W_OK | X_OK) != 0 ||
        ::access(location.c_str(), W_OK | X_OK) != 0)
        return fail("install location is not writable by this user");
    return {};
}

Result<fs::path> unpack_archive(std::string_view archive_bytes, const fs::path& into) {
    std::unique_ptr<archive, ReadCloser> in(archive_read_new());
    std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
    if (!in || !out) return fail("cannot prepare the archive reader");
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_memory(in.get(), archive_bytes.data(), archive_bytes.size()) !=
        ARCHIVE_OK)
        return fail("the release is not a .tar.gz archive");

    std::optional<std::string> top;
    archive_entry* entry = nullptr;
    while (true) {
        int rc = archive_read_next_header(in.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK) return fail("the archive is damaged");

        auto parts =
            safe_components(archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "");
        if (!parts) return fail("unsafe archive: absolute path or \"..\"");
        if (parts->empty()) continue;  // the "./" entry of archives made with `tar -C dir .`
        if (!top) top = parts->front();
        if (parts->front() != *top) return fail("archive holds more than one top-level entry");

        const char* hardlink = archive_entry_hardlink(entry);
        auto type = hardlink ? AE_IFREG : archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return fail("unsafe archive: special file");
        if (parts->size() == 1 && type != AE_IFDIR)
            return fail("archive's top-level entry is not a folder");
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !link_stays_inside(*parts, target))
                return fail("unsafe archive: a link leads outside");
        }
        fs::path destination = into;
        for (const auto& part : *parts) destination /= part;
        if (hardlink) {
            auto link_parts = safe_components(hardlink);
            if (!link_parts || link_parts->empty() || link_parts->front() != *top)
                return fail("unsafe archive: a link leads outside");
            fs::path link_destination = into;
            for (const auto& part : *link_parts) link_destination /= part;
            archive_entry_set_hardlink(entry, link_destination.c_str());
        }
        archive_entry_set_pathname(entry, destination.c_str());
        // The release runs as this user; it has no business with set-id bits.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);

        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return fail("cannot unpack the archive entry " + destination.string());
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        while ((rc = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                return fail("cannot write the unpacked files");
        }
        if (rc != ARCHIVE_EOF) return fail("the archive is damaged");
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return fail("cannot write the unpacked files");
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return fail("cannot write the unpacked files");
    if (!top) return fail("the archive is empty");
    fs::path top_path = into / *top;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(top_path, ec)))
        return fail("archive's top-level entry is not a folder");
    if (auto ok = check_links(top_path); !ok) return fail(ok.error());
    return top_path;
}

Status install_archive(std::string_view archive, const InstallOptions& options) {
    const fs::path& location = options.location;
    if (auto ok = step(options, InstallStep::check_location); !ok) return ok;
    if (auto ok = check_location(location); !ok) return ok;
    if (auto ok = platform::check_identity(location); !ok)
        return fail("the running program is not an installed launcher: " + ok.error());

    auto staging = Staging::create(location);
    if (!staging) return fail(staging.error());
    if (auto ok = step(options, InstallStep::unpack); !ok) return ok;
    fs::path unpack_dir = staging->path() / "new";
    std::error_code ec;
    if (!fs::create_directory(unpack_dir, ec)) return fail("cannot create the unpack folder");
    auto candidate = unpack_archive(archive, unpack_dir);
    if (!candidate) return fail(candidate.error());

    if (auto ok = step(options, InstallStep::check_candidate); !ok) return ok;
    if (auto ok = platform::check_candidate(*candidate, location); !ok) return ok;

    // The swap: two renames on the install's own volume (the staging folder sits beside it), so
    // each is atomic and nothing is copied. Between them the install's name is briefly free;
    // the running process does not need it.
    if (auto ok = step(options, InstallStep::move_current_aside); !ok) return ok;
    if (auto ok = staging->take_previous(); !ok) return ok;

    Status moved_in = step(options, InstallStep::move_new_in);
    if (moved_in) {
        fs::rename(*candidate, location, ec);
        if (ec) moved_in = fail("cannot move the new version into place: " + ec.message());
    }
    if (!moved_in) {
        staging->restore_previous();
        return moved_in;
    }
    staging->release_previous();

    // The new version is in place; a leftover old copy is only clutter, removed with staging.
    if (auto ok = step(options, InstallStep::remove_backup); !ok) staging->keep();
    return {};
}

Result<fs::path> running_install_location() {
    static std::once_flag once;
    static Result<fs::path> location = fail("not located yet");
    std::call_once(once, [] { location = platform::locate_running_install(); });
    return location;
}

Status relaunch(const fs::path& location) {
    return platform::relaunch(location);
}

}  // namespace nb::updater
