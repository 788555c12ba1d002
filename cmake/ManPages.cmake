# The man pages: docs/man/<name>.<section>.scd, turned into roff by scdoc when
# it is found (Debian package scdoc) and compressed with gzip -9n, as Debian
# installs man pages. The build tree keeps both:
#   man/<name>.<section>      the roff page, for man -l
#   man/<name>.<section>.gz   the page cmake/DebianPackage.cmake installs
# TOLVIMARK_MAN_SOURCES lists every page, TOLVIMARK_MAN_PAGES the pages built
# (empty without scdoc: then no page is installed and the .deb is not packed).

include_guard(GLOBAL)

set(TOLVIMARK_MAN_SOURCES tolvimark.1 tolvimark-sim.1 tolvimark-exporter.1 tolvimark.prf.5)
set(TOLVIMARK_MAN_DIR "${CMAKE_BINARY_DIR}/man")
set(TOLVIMARK_MAN_PAGES "")

find_program(TOLVIMARK_SCDOC scdoc)
find_program(TOLVIMARK_GZIP gzip)
if(NOT TOLVIMARK_SCDOC OR NOT TOLVIMARK_GZIP)
  message(STATUS "Man pages: scdoc or gzip not found, no man pages and no Debian package (Debian: apt-get install scdoc)")
  return()
endif()

foreach(page IN LISTS TOLVIMARK_MAN_SOURCES)
  set(_source "${CMAKE_SOURCE_DIR}/docs/man/${page}.scd")
  set(_roff "${TOLVIMARK_MAN_DIR}/${page}")
  # Each file is written beside its name and renamed, so that a failed run
  # leaves no page that looks up to date.
  add_custom_command(
    OUTPUT "${_roff}" "${_roff}.gz"
    COMMAND sh -c "\"$1\" <\"$2\" >\"$3.new\" && mv \"$3.new\" \"$3\" && \"$4\" -9n <\"$3\" >\"$3.gz.new\" && mv \"$3.gz.new\" \"$3.gz\""
            sh "${TOLVIMARK_SCDOC}" "${_source}" "${_roff}" "${TOLVIMARK_GZIP}"
    DEPENDS "${_source}"
    COMMENT "Man page ${page}"
    VERBATIM)
  list(APPEND TOLVIMARK_MAN_PAGES "${page}")
endforeach()
file(MAKE_DIRECTORY "${TOLVIMARK_MAN_DIR}")
list(TRANSFORM TOLVIMARK_MAN_PAGES PREPEND "${TOLVIMARK_MAN_DIR}/" OUTPUT_VARIABLE _outputs)
list(TRANSFORM _outputs APPEND ".gz")
add_custom_target(tolvimark_man ALL DEPENDS ${_outputs})
