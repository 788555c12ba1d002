# A package holds its man pages or is not packed. CPack runs this after it has
# installed the package's files into its staging folder and before it packs
# them (CPACK_PRE_BUILD_SCRIPTS), whatever started it: the tolvimark_deb
# target, the package target or cpack itself. CPACK_TOLVIMARK_MAN_FILES lists
# the pages and links the package must hold, below the install prefix.
#
# On its own, for its test:
#   cmake -DCPACK_TEMPORARY_INSTALL_DIRECTORY=DIR -DCPACK_PACKAGING_INSTALL_PREFIX=/usr
#         "-DCPACK_TOLVIMARK_MAN_FILES=share/man/man1/a.1.gz;..." -P check-package.cmake

set(_missing "")
foreach(_file IN LISTS CPACK_TOLVIMARK_MAN_FILES)
  set(_path "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${_file}")
  if(NOT EXISTS "${_path}")
    list(APPEND _missing "${_file}")
  endif()
endforeach()
if(NOT CPACK_TOLVIMARK_MAN_FILES OR _missing)
  list(JOIN _missing ", " _names)
  message(FATAL_ERROR "The Debian package needs its man pages and lacks ${_names}: "
                      "install scdoc (Debian package scdoc) and configure the build tree again")
endif()
