#pragma once

namespace nb::platform {

// Renames from to to in one step that fails when anything exists at to. Returns 0 or the
// errno value. macOS uses renamex_np with RENAME_EXCL, Linux renameat2 with RENAME_NOREPLACE.
int rename_exclusive(const char* from, const char* to);

}  // namespace nb::platform
