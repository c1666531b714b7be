# Cross build for x64 Windows with Debian's mingw-w64 (x86_64), tests run through Wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KESTRUNE_TRIPLE x86_64-w64-mingw32)
set(KESTRUNE_WINE_LOADER wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
