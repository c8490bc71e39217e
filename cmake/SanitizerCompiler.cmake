# The compiler of the sanitizer trees on Linux: Debian's clang 19 (scripts/setup.sh installs it),
# included before project(), which is where CMake settles on a compiler.
#
# Those trees are there to build and run the tests, and clang compiles this code in a little
# over half of GCC 12's processor time (the configuration apply's test file under
# AddressSanitizer: 8.8 s against 15.9 s), before the test programs' precompiled header, which
# only clang gains from, takes off more. A Mac compiles with clang as well, so the tests run
# under the sanitizers of the compiler the product is built with. The development tree keeps
# Debian's default compiler, GCC, so what ships is still compiled by both. Of Debian 12's
# clangs (13 to 16, and 19) only clang 19 compiles the project against its C++ library: the
# others lack the C++20 concepts level that libstdc++ 12 asks before it offers std::expected.
#
# A compiler chosen by the caller (CMAKE_CXX_COMPILER, the CXX variable, a toolchain file such as
# the macOS check's) wins, and so does a tree configured before with another compiler.
if(CMAKE_HOST_SYSTEM_NAME STREQUAL "Linux" AND (NB_SANITIZE OR NB_TSAN)
   AND NOT CMAKE_TOOLCHAIN_FILE AND NOT CMAKE_CXX_COMPILER AND NOT CMAKE_C_COMPILER
   AND NOT DEFINED ENV{CXX} AND NOT DEFINED ENV{CC})
    find_program(NB_SANITIZER_CXX clang++-19)
    find_program(NB_SANITIZER_CC clang-19)
    if(NOT NB_SANITIZER_CXX OR NOT NB_SANITIZER_CC)
        message(FATAL_ERROR "The sanitizer trees compile with clang 19, which is missing: "
                            "scripts/setup.sh installs it (Debian's clang-19 and libclang-rt-19-dev)")
    endif()
    set(CMAKE_CXX_COMPILER ${NB_SANITIZER_CXX})
    set(CMAKE_C_COMPILER ${NB_SANITIZER_CC})
endif()
