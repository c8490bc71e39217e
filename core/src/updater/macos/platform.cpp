// macOS backend: the running .app bundle, its Info.plist and its code signature. Only system
// calls live here; the install's decisions are made in the portable code.

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>
#include <mach-o/dyld.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/macos/cf_ref.hpp"
#include "nb_build_settings.hpp"
#include "updater/platform.hpp"

namespace nb::updater::platform {
namespace fs = std::filesystem;
namespace {

CfRef<CFURLRef> url_of(const fs::path& path) {
    const auto& text = path.native();
    return CfRef<CFURLRef>(CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
        static_cast<CFIndex>(text.size()), true));
}

}  // namespace

Result<fs::path> locate_running_install() {
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> raw(size + 1);
    if (_NSGetExecutablePath(raw.data(), &size) != 0) return fail("no executable path");
    char resolved[PATH_MAX];
    if (::realpath(raw.data(), resolved) == nullptr) return fail("no executable path");
    // <bundle>.app/Contents/MacOS/<executable>
    fs::path bundle = fs::path(resolved).parent_path().parent_path().parent_path();
    if (bundle.extension() != ".app") return fail("not running from an application bundle");
    return bundle;
}

Status check_identity(const fs::path& install) {
    if (install.extension() != ".app") return fail("not an application bundle");
    auto url = url_of(install);
    if (!url.get()) return fail("bad bundle path");
    CfRef<CFBundleRef> bundle(CFBundleCreate(kCFAllocatorDefault, url.get()));
    if (!bundle.get()) return fail("not an application bundle");
    CFStringRef id = CFBundleGetIdentifier(bundle.get());  // not owned
    CfRef<CFStringRef> expected(CFStringCreateWithBytes(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(build::identifier.data()),
        static_cast<CFIndex>(build::identifier.size()), kCFStringEncodingUTF8, false));
    if (!id || !expected.get() || CFStringCompare(id, expected.get(), 0) != kCFCompareEqualTo)
        return fail("bundle identifier is not this launcher's");
    return {};
}

Result<std::string> program_version(const fs::path& install) {
    auto url = url_of(install);
    if (!url.get()) return fail("bad bundle path");
    CfRef<CFBundleRef> bundle(CFBundleCreate(kCFAllocatorDefault, url.get()));
    if (!bundle.get()) return fail("not an application bundle");
    // Not owned; a get rule.
    CFTypeRef value =
        CFBundleGetValueForInfoDictionaryKey(bundle.get(), CFSTR("CFBundleShortVersionString"));
    if (!value || CFGetTypeID(value) != CFStringGetTypeID())
        return fail("the bundle gives no CFBundleShortVersionString");
    auto text = static_cast<CFStringRef>(value);
    CFIndex length = CFStringGetLength(text);
    CFIndex size = CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8) + 1;
    std::string version(static_cast<std::size_t>(size), '\0');
    if (!CFStringGetCString(text, version.data(), size, kCFStringEncodingUTF8))
        return fail("the bundle's version is not readable");
    version.resize(std::char_traits<char>::length(version.c_str()));
    return version;
}

Status check_candidate(const fs::path& candidate, const fs::path& current) {
    if (auto ok = check_identity(candidate); !ok) return ok;
    auto current_url = url_of(current);
    auto candidate_url = url_of(candidate);
    CfRef<SecStaticCodeRef> current_code;
    CfRef<SecStaticCodeRef> candidate_code;
    CfRef<SecRequirementRef> requirement;
    if (!current_url.get() || !candidate_url.get() ||
        SecStaticCodeCreateWithPath(current_url.get(), kSecCSDefaultFlags, current_code.out()) !=
            errSecSuccess ||
        SecCodeCopyDesignatedRequirement(current_code.get(), kSecCSDefaultFlags,
                                         requirement.out()) != errSecSuccess)
        return fail("cannot read the running bundle's code requirement");
    if (SecStaticCodeCreateWithPath(candidate_url.get(), kSecCSDefaultFlags,
                                    candidate_code.out()) != errSecSuccess ||
        SecStaticCodeCheckValidity(
            candidate_code.get(),
            kSecCSCheckAllArchitectures | kSecCSCheckNestedCode | kSecCSStrictValidate,
            requirement.get()) != errSecSuccess)
        return fail("the new bundle does not meet the running bundle's code requirement");
    return {};
}

}  // namespace nb::updater::platform
