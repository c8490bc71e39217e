#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "platform/rename.hpp"

namespace nb::platform {

int rename_exclusive(const char* from, const char* to) {
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

}  // namespace nb::platform
