#include <stdio.h>

#include <cerrno>

#include "platform/rename.hpp"

namespace nb::platform {

int rename_exclusive(const char* from, const char* to) {
    return renamex_np(from, to, RENAME_EXCL) == 0 ? 0 : errno;
}

}  // namespace nb::platform
