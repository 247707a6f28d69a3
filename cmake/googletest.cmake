# Finds GoogleTest for the unit and end-to-end tests: the installed libraries for a native
# build, else GoogleTest's sources built here (a cross build always builds them, since the
# host's libraries do not fit the target). Sets SOUNDEXT_HAVE_GTEST; without GoogleTest the
# programs still build, and configuring says once that the tests are off and why.
set(SOUNDEXT_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest's source folder, built here when no installed GoogleTest fits")

set(SOUNDEXT_HAVE_GTEST OFF)
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest QUIET)
endif()
if(GTest_FOUND)
  set(SOUNDEXT_HAVE_GTEST ON)
elseif(EXISTS ${SOUNDEXT_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${SOUNDEXT_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_library(GTest::gtest_main ALIAS gtest_main)
  set(SOUNDEXT_HAVE_GTEST ON)
else()
  message(STATUS "Tests are off: no GoogleTest found (install libgtest-dev, or set "
                 "SOUNDEXT_GOOGLETEST_SOURCE_DIR to GoogleTest's sources); the programs build as usual.")
endif()
