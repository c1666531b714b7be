# What both mingw-w64 cross builds share; the toolchain file of each width sets
# CMAKE_SYSTEM_PROCESSOR, KESTRUNE_TRIPLE and KESTRUNE_WINE_LOADER, then includes this.
set(CMAKE_SYSTEM_NAME Windows)

# The -posix compilers: the win32 thread model has no std::mutex, which GoogleTest needs.
set(CMAKE_C_COMPILER ${KESTRUNE_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTRUNE_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTRUNE_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KESTRUNE_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every exe is one self-contained file: without -static it still needs libwinpthread-1.dll.
# Two builds of one commit give the same bytes: no link time in the header, and no folder of
# the source or build tree in the code (file names reach it through assertions and __FILE__).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
set(CMAKE_CXX_FLAGS_INIT "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# The tests run on Wine's loader of the same width: Debian's wrapper /usr/bin/wine always
# picks the 32-bit one, which cannot start x64 programs.
find_program(KESTRUNE_WINE NAMES ${KESTRUNE_WINE_LOADER} PATHS /usr/lib/wine /usr/bin NO_DEFAULT_PATH)
if(NOT KESTRUNE_WINE)
    find_program(KESTRUNE_WINE NAMES ${KESTRUNE_WINE_LOADER} wine)
endif()
# Through a wrapper that runs once more a program Wine could not start (see the script).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-test-run.sh ${KESTRUNE_WINE})
