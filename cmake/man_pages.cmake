# The man pages, section 1, installed in share/man/man1: one page for all the edition programs,
# from man/soundext-editions.1.in, under the first one's name (soundext-a.1), its NAME line and
# its list of editions made from the edition table; for each other edition program a page that
# points to it, so that `man soundext-b` finds it; and for every other program a page of its
# own, man/<program>.1.in (soundext.1, the collection program's, also names the family). Compressed with gzip, as Debian keeps man pages, where
# gzip is at hand.
set(man_source ${PROJECT_SOURCE_DIR}/man)
set(man_pages ${CMAKE_BINARY_DIR}/man)
file(REMOVE_RECURSE ${man_pages})

set(SOUNDEXT_MAN_NAMES)
set(SOUNDEXT_MAN_EDITIONS)
foreach(row IN LISTS SOUNDEXT_EDITION_ROWS)
  if(NOT row MATCHES "^EDITION\\( *([a-z]+) *, *([0-9]+) *, *([0-9]+) *, *([0-9]+) *, *([0-9]+) *\\)")
    message(FATAL_ERROR "editions/editions.def: a row the man page cannot read: ${row}")
  endif()
  set(program "soundext\\-${CMAKE_MATCH_1}")
  set(pmd_track ${CMAKE_MATCH_2})
  set(adpcm_length ${CMAKE_MATCH_3})
  set(directory_track ${CMAKE_MATCH_4})
  set(first_entry ${CMAKE_MATCH_5})
  math(EXPR pmd_cylinder "${pmd_track} / 2")
  math(EXPR pmd_head "${pmd_track} % 2")
  math(EXPR directory_cylinder "${directory_track} / 2")
  math(EXPR directory_head "${directory_track} % 2")
  math(EXPR adpcm_sectors "${adpcm_length} / 256")
  list(APPEND SOUNDEXT_MAN_NAMES ${program})
  string(APPEND SOUNDEXT_MAN_EDITIONS
    ".TP\n.B ${program}\n"
    "PMD block on track ${pmd_track} (cylinder ${pmd_cylinder}, head ${pmd_head}); "
    "ADPCM block of ${adpcm_length} bytes (${adpcm_sectors} sectors); "
    "MUS directory on track ${directory_track} (cylinder ${directory_cylinder}, head ${directory_head}), "
    "read from entry ${first_entry}.\n")
endforeach()
list(JOIN SOUNDEXT_MAN_NAMES ", " SOUNDEXT_MAN_NAMES)
string(STRIP "${SOUNDEXT_MAN_EDITIONS}" SOUNDEXT_MAN_EDITIONS)
list(GET SOUNDEXT_EDITIONS 0 first_edition)
set(editions_page soundext-${first_edition})
set(SOUNDEXT_MAN_EDITIONS_PAGE "soundext\\-${first_edition}")
string(TOUPPER "${SOUNDEXT_MAN_EDITIONS_PAGE}" SOUNDEXT_MAN_TITLE)

# The roff sources of the pages, by installed name.
configure_file(${man_source}/soundext-editions.1.in ${man_pages}/roff/${editions_page}.1 @ONLY)
foreach(program IN LISTS SOUNDEXT_PROGRAMS)
  if(program STREQUAL editions_page)
    continue()
  elseif(program MATCHES "^soundext-([a-z]+)$" AND CMAKE_MATCH_1 IN_LIST SOUNDEXT_EDITIONS)
    file(WRITE ${man_pages}/roff/${program}.1 ".so man1/${editions_page}.1\n")
  elseif(EXISTS ${man_source}/${program}.1.in)
    configure_file(${man_source}/${program}.1.in ${man_pages}/roff/${program}.1 @ONLY)
  else()
    message(FATAL_ERROR "${program} has no man page: write man/${program}.1.in")
  endif()
endforeach()

find_program(SOUNDEXT_GZIP gzip)
file(GLOB roff_pages ${man_pages}/roff/*.1)
foreach(page IN LISTS roff_pages)
  get_filename_component(name ${page} NAME)
  if(SOUNDEXT_GZIP)
    # -n leaves out the name and time, so the same page always packs to the same bytes.
    execute_process(COMMAND ${SOUNDEXT_GZIP} -9nc ${page} OUTPUT_FILE ${man_pages}/${name}.gz
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip failed on ${page}")
    endif()
    install(FILES ${man_pages}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
