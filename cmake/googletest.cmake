# GoogleTest for the test exes, always through find_package(GTest).
# The host has Debian's package. A cross build has none, so the first configure of a cross
# build folder builds the sources Debian ships with the same toolchain and installs them into
# a prefix inside that folder; later configures find them there.
set(KESTRUNE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest sources, built for cross builds")

if(NOT CMAKE_CROSSCOMPILING)
    find_package(GTest REQUIRED)
    return()
endif()

set(prefix ${CMAKE_BINARY_DIR}/googletest)
find_package(GTest CONFIG QUIET PATHS ${prefix} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT GTest_FOUND)
    message(STATUS "Building GoogleTest for ${CMAKE_SYSTEM_PROCESSOR} into ${prefix}")
    set(work ${CMAKE_BINARY_DIR}/googletest-build)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${KESTRUNE_GOOGLETEST_SOURCE} -B ${work} -G ${CMAKE_GENERATOR}
            -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
            -DCMAKE_INSTALL_PREFIX=${prefix} -DINSTALL_GTEST=ON -DBUILD_GMOCK=OFF
        OUTPUT_FILE ${work}.log ERROR_FILE ${work}.log RESULT_VARIABLE failed)
    if(NOT failed)
        execute_process(COMMAND ${CMAKE_COMMAND} --build ${work} --target install
            OUTPUT_FILE ${work}.log ERROR_FILE ${work}.log RESULT_VARIABLE failed)
    endif()
    if(failed)
        message(FATAL_ERROR "GoogleTest did not build for the cross build: see ${work}.log")
    endif()
    find_package(GTest CONFIG REQUIRED PATHS ${prefix} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
endif()
