# Cross build for 32-bit Windows with Debian's mingw-w64 (i686), tests run through Wine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KESTRUNE_TRIPLE i686-w64-mingw32)
set(KESTRUNE_WINE_LOADER wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
