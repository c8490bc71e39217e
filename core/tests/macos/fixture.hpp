#pragma once

// Shared by the macOS system tests: running the system's own tools, and application bundles
// made from a copy of a system executable.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace nb::test::macos {

// Runs a shell command line; true when it exits with 0.
inline bool shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// The text as one single-quoted shell word.
inline std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// A minimal bundle <dir>/<name>.app with the identifier and /usr/bin/true's code as its
// executable; or, given an architecture, the test's universal program thinned to that slice.
inline std::filesystem::path make_bundle(const std::filesystem::path& dir, const std::string& name,
                                         const std::string& identifier,
                                         const std::string& only_architecture = {}) {
    const auto bundle = dir / (name + ".app");
    const auto executable = bundle / "Contents/MacOS/fixture";
    write_file(bundle / "Contents/Info.plist",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\"><dict>\n"
               "<key>CFBundleIdentifier</key><string>" +
                   identifier +
                   "</string>\n"
                   "<key>CFBundleExecutable</key><string>fixture</string>\n"
                   "<key>CFBundlePackageType</key><string>APPL</string>\n"
                   "<key>CFBundleName</key><string>" +
                   name +
                   "</string>\n"
                   "</dict></plist>\n");
    std::filesystem::create_directories(executable.parent_path());
    if (only_architecture.empty())
        std::filesystem::copy_file("/usr/bin/true", executable);
    else if (!shell("/usr/bin/lipo " + shell_quoted(NB_MACOS_UNIVERSAL_PROGRAM) + " -thin " +
                    only_architecture + " -output " + shell_quoted(executable)))
        return {};
    return bundle;
}

}  // namespace nb::test::macos
