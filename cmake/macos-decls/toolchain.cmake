# Configures the project on Linux as a Mac would, for scripts/check-macos.sh: Darwin as the
# system (so APPLE is true and every if(APPLE) branch is taken), clang for an Apple target, and
# the check's system root (make-sysroot.py) in place of Apple's SDK, so that configure finds
# only what a Mac has: no GTK, no Linux library. Nothing is linked at configure time.
#
#   cmake --preset dev --toolchain cmake/macos-decls/toolchain.cmake -B <dir>
#         -DNB_MACOS_SYSROOT=<root> -DNB_MACOS_WORK=<dir>
set(CMAKE_SYSTEM_NAME Darwin)
# Darwin 20 is macOS 11.
set(CMAKE_SYSTEM_VERSION 20.1)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NB_MACOS_SYSROOT "" CACHE PATH "The check's system root")
set(NB_MACOS_WORK "" CACHE PATH "The check's work folder")
if(NOT IS_DIRECTORY "${NB_MACOS_SYSROOT}/usr/include")
    message(FATAL_ERROR "NB_MACOS_SYSROOT must name the root made by make-sysroot.py")
endif()
# try_compile runs in a project of its own, which sees only the variables passed on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NB_MACOS_SYSROOT NB_MACOS_WORK)

set(triple x86_64-apple-macos11)
foreach(lang C CXX OBJCXX)
    set(CMAKE_${lang}_COMPILER_TARGET ${triple})
endforeach()
find_program(CMAKE_C_COMPILER clang-16 REQUIRED)
find_program(CMAKE_CXX_COMPILER clang++-16 REQUIRED)
set(CMAKE_OBJCXX_COMPILER ${CMAKE_CXX_COMPILER})
# Only configure's own checks make archives, which nothing reads.
find_program(CMAKE_AR NAMES llvm-ar-16 llvm-ar ar REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib-16 llvm-ranlib ranlib REQUIRED)
find_program(CMAKE_INSTALL_NAME_TOOL NAMES llvm-install-name-tool-16 llvm-install-name-tool-14
             REQUIRED)
set(CMAKE_OSX_SYSROOT ${NB_MACOS_SYSROOT})
# clang joins the slices of a universal object with lipo, which LLVM provides; the check puts
# it in its work folder's bin/ under that name.
set(tools "-B${NB_MACOS_WORK}/bin")
# Programs link with LLVM's Mach-O linker (ld64.lld, also in that bin/) against the text stubs
# of the system root's libraries and frameworks.
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "${tools} -fuse-ld=lld")
endforeach()
# Apple's clang links its run-time library (libclang_rt.osx.a) into every program; Debian's has
# none for Apple targets, so the root holds a stand-in (stubs.py).
foreach(lang C CXX OBJCXX)
    set(CMAKE_${lang}_STANDARD_LIBRARIES_INIT "${NB_MACOS_SYSROOT}/usr/lib/libclang_rt.osx.a")
endforeach()

# The C++ library: Debian's libc++ headers with Apple's availability markup switched back on (a
# copy of its __config_site, made by the check, in front). The declarations of the Apple
# frameworks and of Darwin's differences come next, then GNUstep's Foundation and AppKit.
set(decls ${CMAKE_CURRENT_LIST_DIR}/include)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir OUTPUT_VARIABLE resource
                OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "/lib/clang/.*" "/include/c++/v1" libcxx "${resource}")
set(system_headers "-isystem ${decls} -isystem /usr/include/GNUstep")
set(CMAKE_C_FLAGS_INIT "${tools} ${system_headers}")
set(CMAKE_CXX_FLAGS_INIT "${tools} -nostdinc++ -isystem ${NB_MACOS_WORK}/libcxx-config \
-isystem ${libcxx} ${system_headers}")
set(CMAKE_OBJCXX_FLAGS_INIT "${CMAKE_CXX_FLAGS_INIT} -DNeXT_RUNTIME=1")

set(CMAKE_FIND_ROOT_PATH ${NB_MACOS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(ENV{PKG_CONFIG_LIBDIR} ${NB_MACOS_SYSROOT}/usr/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
