# The tools around the compiler: a compiler cache and a faster linker.

# With ccache installed, a source compiled before with the same flags (a tree removed and built
# again, a branch switched back, another checkout of the same preset) is a copy instead of a
# compile. It keeps its cache in the user's own cache folder (~/.cache/ccache), so a fresh clone
# needs no step of its own, and without ccache everything compiles as before. A compiler
# launcher the caller chose (CMAKE_CXX_COMPILER_LAUNCHER) wins.
#
# In its depend mode ccache takes the list of headers from the compiler's own dependency
# output (every compile here writes one) instead of running the preprocessor first on a miss,
# which cost a fifth more than the compile itself on a fresh clone, where every compile misses.
# Its inode cache remembers the digest of each header it has read, by device, inode and times,
# so the thousand-odd headers a compile reads are read and digested once, not once per compile:
# a miss then costs no measurable time over the compile alone, where it cost about 2.5% more
# (measured on six sanitizer-tree files, each compiled the three ways in turn, twice over).
#
# Every compile goes through cmake/with-build-slot.sh, which runs it at once unless the test
# command has set out build slots for the trees it builds side by side.
option(NB_COMPILER_CACHE "Compile through ccache when it is installed" ON)
set(nb_launcher ${PROJECT_SOURCE_DIR}/cmake/with-build-slot.sh)
if(NB_COMPILER_CACHE)
    find_program(NB_CCACHE ccache)
    if(NB_CCACHE)
        list(APPEND nb_launcher env CCACHE_DEPEND=1 CCACHE_INODECACHE=1 ${NB_CCACHE})
    endif()
endif()
foreach(lang C CXX OBJCXX)
    if(NOT CMAKE_${lang}_COMPILER_LAUNCHER)
        set(CMAKE_${lang}_COMPILER_LAUNCHER ${nb_launcher})
    endif()
endforeach()

# GNU ld takes about four times the processor time of lld, and twice that of gold, to link a
# test program with its debugging information; a build tree links some twenty of them. Test and
# development builds on Linux link with lld when the compiler finds it (Debian's lld package),
# otherwise with gold (part of binutils). Release builds keep the system's default linker.
if(NOT APPLE AND NOT NB_RELEASE)
    include(CheckLinkerFlag)
    foreach(linker lld gold)
        check_linker_flag(CXX -fuse-ld=${linker} NB_LINKER_${linker})
        if(NB_LINKER_${linker})
            add_link_options(-fuse-ld=${linker})
            break()
        endif()
    endforeach()
endif()
