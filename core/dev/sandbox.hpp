#pragma once

// The development sandbox: what a development build's launch takes from the machine when
// scripts/run.sh starts it, all below one folder. The macOS tools are the stand-ins the tests
// use, the home and both Applications folders are the sandbox's own, and `open` starts the
// stand-in Codex window, whose process and window the stand-in process and window lists report.
//
//   <root>/home           the home directory (HOME, CODEX_HOME=<root>/home/.codex)
//   <root>/Applications   the machine-wide Applications folder
//   <root>/tmp            downloads and mounted images
//   <root>/bin/nb-dev-codex   the stand-in Codex program
//   <root>/run/processes/<pid>, <root>/run/windows/<pid>   what the stand-ins have running
//   <root>/run/hold-hdiutil   while it exists, `hdiutil info` hangs (for the tests; see
//                             <root>/run/hdiutil-held, there while one hangs)
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "dev/stand_in_tools.hpp"
#include "platform/environment.hpp"
#include "platform/window_list.hpp"

namespace nb::dev {

inline constexpr const char* sandbox_variable = "NB_DEV_SANDBOX";

class Sandbox {
  public:
    explicit Sandbox(std::filesystem::path root);
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // The launch's platform environment; it refers to this sandbox, which must outlive it.
    platform::Environment environment() const;
    const std::filesystem::path& root() const { return root_; }

  private:
    std::filesystem::path root_;
    StandInTools tools_;
};

// The sandbox named by NB_DEV_SANDBOX; nothing when it is unset. Refused when HOME, or
// CODEX_HOME when set, lies outside it, so a sandboxed launcher never writes a real home.
Result<std::unique_ptr<Sandbox>> sandbox_from_environment();

// The stand-in applications still running from `run`, as the process list reports them: each
// runs as this user from the executable its registry entry names.
std::vector<platform::ProcessRecord> stand_in_processes(const std::filesystem::path& run);

// The windows the stand-in applications still running from `run` show, all on layer 0.
Result<std::vector<platform::WindowInfo>> stand_in_windows(const std::filesystem::path& run);

// Starts the stand-in program for the application bundle, detached from the caller so that it
// outlives the launcher. A message when the program cannot be started.
Status start_stand_in(const std::filesystem::path& program, const std::filesystem::path& bundle,
                      const std::filesystem::path& run, const std::string& url);

}  // namespace nb::dev
