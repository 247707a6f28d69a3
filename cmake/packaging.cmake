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
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${SOUNDEXT_DOC_DIR})

# The programs built here, one a line, for scripts that check what a package holds.
list(JOIN SOUNDEXT_PROGRAMS "\n" program_lines)
file(WRITE ${CMAKE_BINARY_DIR}/programs.txt "${program_lines}\n")

if(NOT WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/man_pages.cmake)
endif()

# Packages of the installed files: a .zip for Windows; a .tar.gz elsewhere, and on Linux also a
# Debian package (installing under /usr), each named after the target system and processor
# (soundext-1.1.0-Linux-x86_64.tar.gz, soundext_1.1.0_amd64.deb).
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

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(APPEND CPACK_GENERATOR DEB)
  set(SOUNDEXT_PACKAGE_MAINTAINER "soundext developers <soundext@example.org>" CACHE STRING
      "The Debian package's maintainer field: a name and an address")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SOUNDEXT_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # The long description; the summary above is its first line.
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Nine programs, soundext-a to soundext-i, one for each edition of the disk layout,\n"
    "write the PMD block, the ADPCM block and the music files (MUS000 to MUS063) of a\n"
    "D88 disk image into the current directory, byte for byte as the disk holds them.\n"
    "soundext-which tells which of them fits a disk. soundext does the whole job for\n"
    "a collection: every disk of every file named, each into a folder of its own.")
  # Debian's name for the target's processor (a cross build's, not the host's). The programs are
  # linked statically, so the package depends on nothing.
  set(debian_architectures x86_64=amd64 aarch64=arm64 armv7l=armhf i686=i386 i386=i386
      s390x=s390x ppc64le=ppc64el riscv64=riscv64 mips64el=mips64el)
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${processor})
  foreach(pair IN LISTS debian_architectures)
    if(pair MATCHES "^${processor}=(.*)$")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  # The .tar.gz keeps the layout at its root (bin/, share/); the Debian package installs under /usr.
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_per_generator.cmake)
endif()
include(CPack)
