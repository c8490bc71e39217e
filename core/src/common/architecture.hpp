#pragma once

#include <string_view>

namespace nb {

// The processor architectures the launcher is built for.
enum class Architecture { X86_64, Arm64 };

// The architecture of the running process, which decides the Codex image to install, the slice
// an installed app must carry and the update feed to follow.
//
// A macOS build is one universal executable with a slice for each architecture, and the system
// runs exactly one of them: arm64 natively on Apple Silicon, x86_64 on an Intel Mac or when the
// user opens the app under Rosetta. The slice that runs was compiled for that architecture, so
// the compiler's answer is the running process's, Rosetta included; no run-time query is needed.
// Everything that depends on it takes it as a value defaulting to this, so tests choose it.
constexpr Architecture running_architecture() {
#if defined(__x86_64__)
    return Architecture::X86_64;
#elif defined(__aarch64__)
    return Architecture::Arm64;
#else
#error "unsupported processor"
#endif
}

// The slice name that Mach-O tools use and lipo takes: "x86_64" or "arm64".
constexpr std::string_view slice_name(Architecture arch) {
    return arch == Architecture::Arm64 ? "arm64" : "x86_64";
}

// The name in update feed keys and release platforms: "x86_64" or "aarch64".
constexpr std::string_view feed_name(Architecture arch) {
    return arch == Architecture::Arm64 ? "aarch64" : "x86_64";
}

}  // namespace nb
