# GoogleTest for the Windows build: Debian packages it for the build machine
# only, with its source in /usr/src/googletest (package googletest), which is
# built here with the project's toolchain. Its own build defines GTest::gtest
# and GTest::gtest_main, the names find_package(GTest) gives natively.
set(QUILLET_GOOGLETEST_SOURCE /usr/src/googletest/googletest CACHE PATH "GoogleTest's source")
if(NOT EXISTS "${QUILLET_GOOGLETEST_SOURCE}/CMakeLists.txt")
  message(FATAL_ERROR "No GoogleTest source in ${QUILLET_GOOGLETEST_SOURCE}: "
                      "run scripts/bootstrap --windows (package googletest)")
endif()
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory("${QUILLET_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
include(GoogleTest)
# List each program's tests when CTest runs (under wine, through the
# emulator), not after every link.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# Listing a program's tests starts wine, which takes longer than the 5 s that
# discovery allows by default when wine has to start its server on a busy
# machine. The test folders call gtest_discover_tests as they do natively;
# here it gets a longer discovery time.
function(gtest_discover_tests target)
  _gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 ${ARGN})
endfunction()
