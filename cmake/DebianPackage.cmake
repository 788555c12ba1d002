# Installing on Linux: the install rules of `cmake --install`, and the Debian
# package CPack packs from the same rules, tolvimark_<version>_amd64.deb.
#
#   <prefix>/bin                          the sensor executables, tolvimark-sim and
#                                         tolvimark-exporter
#   <prefix>/lib/nagios/plugins/check_tolvimark
#                                         -> ../../../bin/tolvimark-nagios, where
#                                         Nagios, Icinga and Naemon look for plugins
#   <prefix>/share/doc/tolvimark          README.md, copyright, changelog.gz and
#                                         examples/ (all of the examples folder)
#   <prefix>/share/man/man1, man5         the man pages (cmake/ManPages.cmake); each
#                                         sensor executable's page is tolvimark(1)
#   <prefix>/lib/systemd/system/tolvimark-exporter.service
#                                         the exporter's unit (cmake/debian/)
#   /etc/default/tolvimark-exporter       its command line, a conffile
#   /etc/tolvimark                        the profiles' folder, empty
#
# The package's maintainer scripts (cmake/debian/postinst, prerm, postrm) do
# for the exporter's unit what debhelper's systemd snippets do: enable and
# start it on installation, stop it on removal.
#
#   cmake --build build --target tolvimark_deb
#     builds what the package holds (not the tests) and writes
#     build/deb/tolvimark_<version>_amd64.deb
#
# The package's prefix is /usr; its dependencies come from the executables
# (dpkg-shlibdeps, from dpkg-dev); its binaries are stripped. tools/deb.sh packs
# it and copies it to out/, tools/check-deb.sh checks it. Include this after
# src/ and sim/ have been added.

include_guard(GLOBAL)

if(WIN32)
  return()
endif()

include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/Executables.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ManPages.cmake)

set(TOLVIMARK_DEB_MAINTAINER "tolvimark maintainers <maintainers@users.noreply.c-seed-9eaac5b4.example>"
    CACHE STRING "Maintainer field of the Debian package")

# CPack installs through the `preinstall` target, which otherwise builds all
# (the tests, the benchmark): tolvimark_deb builds what the package holds
# itself, and `cmake --install` never builds.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# Folders as Debian has them, whatever the umask of the one who packs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(_pkg "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${_pkg}/plugins" "${_pkg}/man1")

install(TARGETS ${TOLVIMARK_PACKAGE_EXECUTABLES} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The plugin link, relative, as links inside /usr are.
set(_plugins lib/nagios/plugins)
file(RELATIVE_PATH _to_nagios "/${_plugins}" "/${CMAKE_INSTALL_BINDIR}/tolvimark-nagios")
file(CREATE_LINK "${_to_nagios}" "${_pkg}/plugins/check_tolvimark" SYMBOLIC)
install(FILES "${_pkg}/plugins/check_tolvimark" DESTINATION "${_plugins}")

# The documentation. Debian wants the changelog compressed with gzip -9n; the
# package is its own upstream, so it is changelog.gz, one entry per version.
string(TIMESTAMP _changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in" "${_pkg}/changelog" @ONLY)
execute_process(COMMAND gzip -9n INPUT_FILE "${_pkg}/changelog" OUTPUT_FILE "${_pkg}/changelog.gz"
                COMMAND_ERROR_IS_FATAL ANY)
install(FILES "${CMAKE_SOURCE_DIR}/README.md" "${CMAKE_CURRENT_LIST_DIR}/debian/copyright" "${_pkg}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/examples/" DESTINATION "${CMAKE_INSTALL_DOCDIR}/examples")

# The exporter's service: its unit where systemd and Debian look for the units
# of packages (below the prefix, so /usr/lib/systemd/system), its command line
# and the profiles' folder in /etc whatever the prefix, as the unit names them.
install(FILES "${CMAKE_CURRENT_LIST_DIR}/debian/tolvimark-exporter.service" DESTINATION lib/systemd/system)
install(FILES "${CMAKE_CURRENT_LIST_DIR}/debian/tolvimark-exporter.default" DESTINATION /etc/default
        RENAME tolvimark-exporter)
install(DIRECTORY DESTINATION /etc/tolvimark)

# The man pages, and one link to tolvimark(1) for each further sensor executable.
foreach(page IN LISTS TOLVIMARK_MAN_PAGES)
  string(REGEX MATCH "[0-9]$" _section "${page}")
  install(FILES "${TOLVIMARK_MAN_DIR}/${page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${_section}")
endforeach()
if(TOLVIMARK_MAN_PAGES)
  foreach(exe IN LISTS TOLVIMARK_SENSOR_EXECUTABLES)
    if(NOT exe STREQUAL "tolvimark")
      file(CREATE_LINK tolvimark.1.gz "${_pkg}/man1/${exe}.1.gz" SYMBOLIC)
      install(FILES "${_pkg}/man1/${exe}.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
    endif()
  endforeach()
endif()

# Every page and link the package must hold, found or not: without scdoc
# TOLVIMARK_MAN_PAGES is empty, and cmake/debian/check-package.cmake refuses to
# pack what then lacks them.
set(CPACK_TOLVIMARK_MAN_FILES "")
foreach(page IN LISTS TOLVIMARK_MAN_SOURCES)
  string(REGEX MATCH "[0-9]$" _section "${page}")
  list(APPEND CPACK_TOLVIMARK_MAN_FILES "${CMAKE_INSTALL_MANDIR}/man${_section}/${page}.gz")
endforeach()
foreach(exe IN LISTS TOLVIMARK_SENSOR_EXECUTABLES)
  if(NOT exe STREQUAL "tolvimark")
    list(APPEND CPACK_TOLVIMARK_MAN_FILES "${CMAKE_INSTALL_MANDIR}/man1/${exe}.1.gz")
  endif()
endforeach()
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/debian/check-package.cmake")

set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME tolvimark)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/deb")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOLVIMARK_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_CURRENT_LIST_DIR}/debian/conffiles" "${CMAKE_CURRENT_LIST_DIR}/debian/postinst"
    "${CMAKE_CURRENT_LIST_DIR}/debian/prerm" "${CMAKE_CURRENT_LIST_DIR}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[PLC sensor for network monitors (Siemens S7 and LOGO!)
tolvimark reads the counters, timers, data blocks, V memory, merkers, inputs
and outputs a profile lists from one Siemens S7 PLC or LOGO! controller, and
writes one result document for a network monitor: PRTG's EXE/XML result,
Message/Statistic pairs, ConText lines, a Nagios plugin's output (also as the
plugin check_tolvimark), Prometheus metrics or one JSON object. Every failure
is reported inside that document, so the monitor always gets an answer.

The package also holds tolvimark-exporter, a Prometheus multi-target
exporter that reads a PLC on each scrape (with its systemd unit),
tolvimark-sim, a simulated PLC for trying a profile without one, example
profiles, and systemd units that feed node_exporter's textfile collector.]])
include(CPack)

if(TOLVIMARK_MAN_PAGES)
  add_custom_target(tolvimark_deb
    COMMAND "${CMAKE_CPACK_COMMAND}" --config "${CMAKE_BINARY_DIR}/CPackConfig.cmake"
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
    COMMENT "Packing deb/tolvimark_${PROJECT_VERSION}_*.deb: ${TOLVIMARK_PACKAGE_EXECUTABLES}"
    VERBATIM)
  add_dependencies(tolvimark_deb ${TOLVIMARK_PACKAGE_EXECUTABLES} tolvimark_man)
else()
  add_custom_target(tolvimark_deb
    COMMAND "${CMAKE_COMMAND}" -E echo "The Debian package needs its man pages: install scdoc and configure again"
    COMMAND "${CMAKE_COMMAND}" -E false
    VERBATIM)
endif()
