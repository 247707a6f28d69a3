# What `cmake --install` puts where, and the packages CPack makes of it.
#
# Installed layout: on Windows the programs, the README and the licence side by side at the
# top; elsewhere bin/ for the programs, share/man/man1/ for the man pages and
# share/doc/soundext/ for the README and the licence (GNUInstallDirs' places under the prefix).
if(WIN32)
  set(SOUNDEXT_BIN_DIR .)
  set(SOUNDEXT_DOC_DIR .)
else()
  include(GNUInstallDirs)
  set(SOUNDEXT_BIN_DIR ${CMAKE_INSTALL_BINDIR})
  set(SOUNDEXT_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
endif()
install(TARGETS ${SOUNDEXT_PROGRAMS} RUNTIME DESTINATION ${SOUNDEXT_BIN_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${SOUNDEXT_DOC_DIR})
# The licence as a file of its own, in every package but the Debian one, whose copyright file
# holds it.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${SOUNDEXT_DOC_DIR} COMPONENT licence)

# A stripped install (every package's) also drops the sections that only name the tools the
# programs were built with (.comment, .note), as Debian strips its own programs.
if(CMAKE_STRIP AND NOT WIN32)
  foreach(program IN LISTS SOUNDEXT_PROGRAMS)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${SOUNDEXT_BIN_DIR}/${program}\"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"${CMAKE_STRIP} failed on ${program}\")
  endif()
endif()")
  endforeach()
endif()

# The programs built here, one a line, for scripts that check what a package holds.
list(JOIN SOUNDEXT_PROGRAMS "\n" program_lines)
file(WRITE ${CMAKE_BINARY_DIR}/programs.txt "${program_lines}\n")

if(NOT WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/man_pages.cmake)
endif()

# Packages of the installed files: a .zip for Windows; a .tar.gz elsewhere, and on Linux also a
# Debian package (installing under /usr), each named after the target system and processor
# (soundext-1.2.0-Linux-x86_64.tar.gz, soundext_1.2.0_amd64.deb).
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_VENDOR "soundext")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extracts sound data from D88 floppy disk images")
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

# The Debian package (cmake/debian_package.cmake) needs gzip for its changelog.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  if(SOUNDEXT_GZIP)
    list(APPEND CPACK_GENERATOR DEB)
    include(${CMAKE_CURRENT_LIST_DIR}/debian_package.cmake)
  else()
    message(STATUS "No gzip: no Debian package")
  endif()
endif()
# The Debian package installs under /usr and holds its own documents instead of LICENSE.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_per_generator.cmake)
include(CPack)
