# The Debian package's own parts, beside what every package holds: its control fields, the long
# description made from the edition table, and the documents Debian asks of a package, made
# from the sources in cmake/debian/ into the build's debian/ folder:
# - copyright, in Debian's machine-readable format, its holder and licence text taken from
#   LICENSE (which the Debian package does not carry as a file of its own: see
#   cpack_per_generator.cmake);
# - changelog.gz, the package's changelog, whose first entry must be this version's;
# - lintian's overrides, each with its reason.
# These are installed as the component "debian", which only the Debian package holds.
set(debian_source ${CMAKE_CURRENT_LIST_DIR}/debian)
set(debian_files ${CMAKE_BINARY_DIR}/debian)
file(REMOVE_RECURSE ${debian_files})

set(SOUNDEXT_PACKAGE_MAINTAINER "soundext developers <soundext@example.org>" CACHE STRING
    "The Debian package's maintainer field: a name and an address")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SOUNDEXT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# man-db shows the man pages; a system without it still runs the programs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS man-db)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# Wraps the words of text into lines of at most 72 characters, joined by line feeds, in out.
function(soundext_wrap_words out text)
  string(REPLACE " " ";" words "${text}")
  set(lines "")
  set(line "")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(line STREQUAL "")
      set(line "${word}")
    elseif(length GREATER 72)
      string(APPEND lines "${line}\n")
      set(line "${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  set(${out} "${lines}${line}" PARENT_SCOPE)
endfunction()

# The long description; the summary (CPACK_PACKAGE_DESCRIPTION_SUMMARY) is its first line. The
# number of edition programs and their names come from the edition table.
list(LENGTH SOUNDEXT_EDITIONS edition_count)
list(GET SOUNDEXT_EDITIONS 0 first_edition)
list(GET SOUNDEXT_EDITIONS -1 last_edition)
set(count_words One Two Three Four Five Six Seven Eight Nine Ten Eleven Twelve)
set(edition_count_text ${edition_count})
if(edition_count LESS_EQUAL 12)
  math(EXPR word_index "${edition_count} - 1")
  list(GET count_words ${word_index} edition_count_text)
endif()
soundext_wrap_words(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "${edition_count_text} programs, soundext-${first_edition} to soundext-${last_edition}, one for\
 each edition of the disk layout, write the PMD block, the ADPCM block and the music files of a\
 D88 disk image into the current directory, byte for byte as the disk holds them.\
 soundext-which tells which of them fits a disk. soundext does the whole job for a collection:\
 every disk of every file named, judged and extracted into a folder of the file's own.")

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

# copyright: the holder and the licence text as LICENSE states them. The text's paragraphs
# become the indented lines of the licence field, a blank line written " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE is not the MIT licence as the Debian copyright file is made "
                      "from it: change cmake/debian_package.cmake to read it")
endif()
set(SOUNDEXT_COPYRIGHT "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" licence_text)
string(REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
string(REPLACE "\n" "\n " SOUNDEXT_LICENCE_TEXT " ${licence_text}")
configure_file(${debian_source}/copyright.in ${debian_files}/copyright @ONLY)

# changelog.gz, compressed as Debian asks (gzip -9) and without the name and time, so the same
# changelog always packs to the same bytes.
file(STRINGS ${debian_source}/changelog.in first_line LIMIT_COUNT 1)
if(NOT first_line MATCHES "^${PROJECT_NAME} \\(([^)]*)\\) " OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "cmake/debian/changelog.in does not start with an entry for version "
                      "${PROJECT_VERSION}: add one")
endif()
configure_file(${debian_source}/changelog.in ${debian_files}/changelog @ONLY)
execute_process(COMMAND ${SOUNDEXT_GZIP} -9nc ${debian_files}/changelog
                OUTPUT_FILE ${debian_files}/changelog.gz RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${debian_files}/changelog")
endif()

install(FILES ${debian_files}/copyright ${debian_files}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${debian_source}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ${PROJECT_NAME} COMPONENT debian EXCLUDE_FROM_ALL)
