# Provides GTest::gtest and GTest::gtest_main for the tests.
# A native build uses the installed GoogleTest. A cross-build cannot link the host's
# libraries, so there GoogleTest is built from its sources along with the tests
# (Debian's package googletest puts them in /usr/src/googletest).

option(VELKARO_GTEST_FROM_SOURCE "Build GoogleTest from its sources instead of using an installed one"
       ${CMAKE_CROSSCOMPILING})
set(VELKARO_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest's sources, for VELKARO_GTEST_FROM_SOURCE")

if(NOT VELKARO_GTEST_FROM_SOURCE)
    find_package(GTest REQUIRED)
    return()
endif()

if(NOT EXISTS "${VELKARO_GTEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "No GoogleTest sources in '${VELKARO_GTEST_SOURCE_DIR}': install Debian's "
                        "package googletest or set VELKARO_GTEST_SOURCE_DIR")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# GoogleTest's own warnings are not ours to fix: build it with its own flags only.
get_directory_property(velkaro_saved_compile_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
add_subdirectory("${VELKARO_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${velkaro_saved_compile_options}")
