#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/descriptor.hpp"

// Working folders: the folders an install (of an update, of Codex or CC Switch) fills before it
// moves its result into place. A cut-off install leaves its folder behind; these are the rules
// by which such a folder is told from one in use and removed.
namespace nb::file_access {

// A working folder and its advisory lock, which lasts as long as the descriptor: a process that
// dies loses it, which is how a leftover folder is told apart from one that another install is
// working in. The descriptor is empty for a folder on a volume that keeps no lock on a folder.
struct WorkingFolder {
    std::filesystem::path path;
    Descriptor lock;
};

// Makes a new working folder in `parent`, named `prefix` followed by ten random lower-case
// letters and digits (make_unique_entry), with `mode`, and locks it. The folder is made and
// locked under a name no sweep takes for a working folder, then renamed into place, so no sweep
// ever sees it unlocked under its name. A lock that someone holds (EWOULDBLOCK) means a sweep
// took the folder in the moment before the lock: another one is made. Any other refusal of the
// lock means the volume keeps none on folders (macOS's SMB client answers ENOTSUP): the folder
// is used without one, which is safe because no sweep can lock it either, and a sweep leaves
// alone what it cannot lock. Nothing, with errno telling why, when no folder could be made.
std::optional<WorkingFolder> make_working_folder(const std::filesystem::path& parent,
                                                 std::string_view prefix, mode_t mode);

// Takes the advisory lock of a working folder without waiting. None for a folder that is
// locked, missing, or a link, or whose volume refuses the lock: only a lock taken here makes a
// folder this caller's to remove.
std::optional<Descriptor> lock_folder(const std::filesystem::path& folder);

// Deletes a tree without following links, making folders writable first where needed, and
// without entering anything mounted inside it (a disk image still attached there). True when
// nothing is left.
bool remove_tree(const std::filesystem::path& path);

// A leftover working folder, locked for as long as this lives.
using LeftoverFolder = WorkingFolder;

// The leftover working folders in `folder`: the names that make_working_folder could have given
// with `prefix` (the folder's own and the one it is made under), each a directory of this user
// (not a link) whose lock nobody holds. Nothing is followed: a folder reached through a link is
// not looked in. Best effort and silent.
std::vector<LeftoverFolder> leftover_folders(const std::filesystem::path& folder,
                                             std::string_view prefix);

}  // namespace nb::file_access
