#include "dev/stand_in_image.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>

#include "dev/stand_in_tools.hpp"

namespace nb::dev {
namespace {

namespace fs = std::filesystem;

using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;
using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Entry = std::unique_ptr<archive_entry, decltype(&archive_entry_free)>;

// Bytes that look like a program's and never change: a fixed xorshift sequence.
std::string filler(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<char>(state & 0xff);
    }
    return bytes;
}

std::vector<ImageFile> bundle_files(const std::string& name, const BundleSpec& spec,
                                    std::size_t padding) {
    const std::string contents = name + "/Contents/";
    std::vector<ImageFile> files{
        {contents + "Info.plist", xml_plist({{"CFBundleIdentifier", spec.identifier},
                                             {"CFBundleExecutable", spec.executable}})},
        {contents + "MacOS/" + spec.executable, executable_bytes(spec.architectures), true},
    };
    if (spec.signer) files.push_back({contents + "_CodeSignature/signer", *spec.signer});
    for (const auto& program : spec.resource_programs)
        files.push_back(
            {contents + "Resources/" + program, executable_bytes(spec.architectures), true});
    if (padding > 0) files.push_back({contents + "Resources/payload.bin", filler(padding)});
    return files;
}

bool add(archive* out, const std::string& path, bool folder, const std::string& content,
         bool executable) {
    Entry entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), path.c_str());
    archive_entry_set_filetype(entry.get(), folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry.get(), folder || executable ? 0755 : 0644);
    archive_entry_set_size(entry.get(), folder ? 0 : static_cast<la_int64_t>(content.size()));
    archive_entry_set_mtime(entry.get(), 0, 0);
    archive_entry_set_uid(entry.get(), 0);
    archive_entry_set_gid(entry.get(), 0);
    if (archive_write_header(out, entry.get()) != ARCHIVE_OK) return false;
    return folder || archive_write_data(out, content.data(), content.size()) ==
                         static_cast<la_ssize_t>(content.size());
}

}  // namespace

std::vector<ImageFile> codex_volume(std::size_t padding) {
    return bundle_files(codex_bundle_name, genuine_codex(), padding);
}

std::vector<ImageFile> switch_volume(std::size_t padding) {
    return bundle_files("CC Switch.app", genuine_switch(), padding);
}

Status write_image(const fs::path& out, std::vector<ImageFile> files) {
    std::sort(files.begin(), files.end(),
              [](const ImageFile& a, const ImageFile& b) { return a.path < b.path; });
    Writer writer(archive_write_new(), archive_write_free);
    if (!writer || archive_write_set_format_ustar(writer.get()) != ARCHIVE_OK ||
        archive_write_add_filter_none(writer.get()) != ARCHIVE_OK ||
        archive_write_open_filename(writer.get(), out.c_str()) != ARCHIVE_OK)
        return fail("cannot write the image " + out.string());
    std::set<std::string> folders;
    for (const auto& file : files) {
        for (auto slash = file.path.find('/'); slash != std::string::npos;
             slash = file.path.find('/', slash + 1)) {
            const std::string folder = file.path.substr(0, slash + 1);
            if (folders.insert(folder).second && !add(writer.get(), folder, true, {}, false))
                return fail("cannot write the image " + out.string());
        }
        if (!add(writer.get(), file.path, false, file.content, file.executable))
            return fail("cannot write the image " + out.string());
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return fail("cannot write the image " + out.string());
    return {};
}

Status unpack_image(const fs::path& image, const fs::path& into) {
    Reader reader(archive_read_new(), archive_read_free);
    if (!reader || archive_read_support_format_tar(reader.get()) != ARCHIVE_OK ||
        archive_read_open_filename(reader.get(), image.c_str(), 64 * 1024) != ARCHIVE_OK)
        return fail("not a stand-in image");
    archive_entry* entry = nullptr;
    int rc;
    while ((rc = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const fs::path path = archive_entry_pathname(entry);
        const bool climbs = std::any_of(path.begin(), path.end(),
                                        [](const fs::path& part) { return part == ".."; });
        if (path.empty() || path.is_absolute() || climbs) return fail("unsafe image entry");
        const fs::path target = into / path;
        std::error_code ec;
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            fs::create_directories(target, ec);
            if (ec) return fail("cannot unpack the image");
            continue;
        }
        if (archive_entry_filetype(entry) != AE_IFREG) return fail("unsupported image entry");
        fs::create_directories(target.parent_path(), ec);
        std::ofstream out(target, std::ios::binary);
        char buffer[64 * 1024];
        la_ssize_t n;
        while ((n = archive_read_data(reader.get(), buffer, sizeof buffer)) > 0)
            out.write(buffer, n);
        if (n < 0 || !out) return fail("cannot unpack the image");
        out.close();
        if (archive_entry_perm(entry) & 0100)
            fs::permissions(target, fs::perms::owner_exec | fs::perms::group_exec,
                            fs::perm_options::add, ec);
    }
    return rc == ARCHIVE_EOF ? Status{} : fail("damaged image");
}

}  // namespace nb::dev
