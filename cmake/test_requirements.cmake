# With SOUNDEXT_REQUIRE_TESTS (set by the test and asan presets) configuring stops when anything
# that some tests need is missing, and names every missing piece with the Debian 12 package that
# holds it; without it, those tests are simply left out, as the demo and packaging builds want.
if(NOT SOUNDEXT_REQUIRE_TESTS)
  return()
endif()

set(missing)
set(packages)
if(NOT BUILD_TESTING)
  message(FATAL_ERROR "SOUNDEXT_REQUIRE_TESTS is on but BUILD_TESTING is off: every test was asked for, none would be built")
endif()
if(NOT SOUNDEXT_HAVE_GTEST)
  list(APPEND missing "GoogleTest, for the unit and end-to-end tests")
  list(APPEND packages libgtest-dev)
endif()
if(NOT TARGET soundext-fuzz-reader)
  list(APPEND missing "clang's fuzzer/FuzzedDataProvider.h, for the fuzz targets' corpus tests")
  list(APPEND packages libclang-rt-14-dev)
endif()
find_program(SOUNDEXT_STRACE strace)
if(NOT SOUNDEXT_STRACE)
  list(APPEND missing "strace, for the tests of failing reads and writes")
  list(APPEND packages strace)
endif()

if(missing)
  list(JOIN missing "\n  " missing_lines)
  list(JOIN packages " " package_names)
  message(FATAL_ERROR "Every test was asked for, but some cannot run here. Missing:\n"
    "  ${missing_lines}\n"
    "On Debian 12: apt-get install ${package_names}\n"
    "(The demo preset needs none of these: cmake --workflow --preset demo.)")
endif()
