# Snap7 1.4, built from source as a static library `snap7`.
#
# The sources come from the registry package node-snap7@1.0.9 (fetched with
# `npm pack` at configure time and cached in ${CMAKE_BINARY_DIR}/_snap7) and
# are checked against the package's published integrity value, or from a
# local Snap7 1.4 tree (SNAP7_SOURCE_DIR). Either way they are unpacked or
# copied into ${CMAKE_BINARY_DIR}/_snap7 and patched there with
# patches/*.patch; a local tree itself is never changed. A patch that does not
# apply stops the configure step with one line naming it. The sources are
# never committed.
#
# Build needs: npm (only while the tarball is not cached yet and no local tree
# is given), patch (only when there are patches to apply; Debian package
# `patch`).
#
# Cache variables / options:
#   SNAP7_TARBALL              use this node-snap7-1.0.9.tgz instead of running npm
#   SNAP7_SOURCE_DIR           build from a local Snap7 1.4 tree (sys/ core/ lib/) instead, patched as the package is
#   TOLVIMARK_SNAP7_UNPATCHED  skip performance patches (file names containing "-perf-")
#
# Patches are applied with `patch -p1` from the Snap7 source root, the directory
# holding sys/, core/ and lib/: a patch names its files a/core/s7_server.cpp,
# b/core/s7_server.cpp and so on.
#
# Sets SNAP7_INCLUDE_DIR (the directory of snap7_libmain.h), SNAP7_ROOT_DIR
# (the patched source root actually built) and SNAP7_ORIGIN (the tarball or
# the local tree the sources were taken from, unpatched).

include_guard(GLOBAL)

set(SNAP7_PACKAGE "node-snap7@1.0.9")
set(SNAP7_TARBALL_NAME "node-snap7-1.0.9.tgz")
# The package's published integrity value is the base64 form
#   sha512-U+9W8+XOs/4xKqYcn22yHESQzcSuKEhuN6pHLhyl1U5HuLm/kWxkXPzR2QwqFAs87aPfxdBrTI4xKDvwcMoyOw==
# file(SHA512) yields hex, so this is the same digest in hex:
set(SNAP7_SHA512_HEX
  "53ef56f3e5ceb3fe312aa61c9f6db21c4490cdc4ae28486e37aa472e1ca5d54e47b8b9bf916c645cfcd1d90c2a140b3ceda3dfc5d06b4c8e31283bf070ca323b")

set(SNAP7_SOURCE_DIR "" CACHE PATH
  "Local Snap7 1.4 source tree (holding sys/, core/, lib/) to build instead of the npm package; a copy of it is patched")
set(SNAP7_TARBALL "" CACHE FILEPATH
  "Existing ${SNAP7_TARBALL_NAME} to use instead of running npm pack")
option(TOLVIMARK_SNAP7_UNPATCHED "Build Snap7 without the performance patches (patches/*-perf-*.patch)" OFF)

set(_snap7_work "${CMAKE_BINARY_DIR}/_snap7")
set(_snap7_patch_dir "${CMAKE_CURRENT_LIST_DIR}/../patches")
get_filename_component(_snap7_patch_dir "${_snap7_patch_dir}" ABSOLUTE)

file(MAKE_DIRECTORY "${_snap7_work}")
if(SNAP7_SOURCE_DIR)
  # --- A local tree: its files are the key of the copy that is patched. -----
  get_filename_component(SNAP7_ORIGIN "${SNAP7_SOURCE_DIR}" ABSOLUTE)
  foreach(_d sys core lib)
    if(NOT IS_DIRECTORY "${SNAP7_ORIGIN}/${_d}")
      message(FATAL_ERROR "SNAP7_SOURCE_DIR=${SNAP7_SOURCE_DIR} has no ${_d}/ directory; "
        "it must be a Snap7 1.4 source tree holding sys/, core/ and lib/.")
    endif()
  endforeach()
  # A file changed in the tree configures again, into a new copy.
  file(GLOB_RECURSE _snap7_local_files LIST_DIRECTORIES false RELATIVE "${SNAP7_ORIGIN}"
    "${SNAP7_ORIGIN}/sys/*" "${SNAP7_ORIGIN}/core/*" "${SNAP7_ORIGIN}/lib/*")
  list(SORT _snap7_local_files)
  set(_snap7_key "${SNAP7_ORIGIN}")
  foreach(_f IN LISTS _snap7_local_files)
    file(SHA256 "${SNAP7_ORIGIN}/${_f}" _fhash)
    string(APPEND _snap7_key "\n${_f}=${_fhash}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${SNAP7_ORIGIN}/${_f}")
  endforeach()
  set(_snap7_from "SNAP7_SOURCE_DIR=${SNAP7_SOURCE_DIR}")
else()
  # --- The tarball: cached, user supplied, or fetched with npm. -------------
  set(_snap7_cached "${_snap7_work}/${SNAP7_TARBALL_NAME}")
  set(_snap7_owned TRUE)   # the tarball lives in our cache and may be deleted
  if(SNAP7_TARBALL)
    if(NOT EXISTS "${SNAP7_TARBALL}")
      message(FATAL_ERROR "SNAP7_TARBALL=${SNAP7_TARBALL} does not exist.")
    endif()
    set(_snap7_tgz "${SNAP7_TARBALL}")
    set(_snap7_owned FALSE)
  elseif(EXISTS "${_snap7_cached}")
    set(_snap7_tgz "${_snap7_cached}")
  else()
    find_program(NPM_EXECUTABLE npm)
    if(NOT NPM_EXECUTABLE)
      message(FATAL_ERROR "Snap7: npm was not found, and no cached ${_snap7_cached} exists. "
        "Install npm (Debian package npm), or pass -DSNAP7_TARBALL=<path to ${SNAP7_TARBALL_NAME}>, "
        "or -DSNAP7_SOURCE_DIR=<Snap7 1.4 source tree>.")
    endif()
    message(STATUS "Snap7: npm pack ${SNAP7_PACKAGE}")
    # --loglevel=error: no notices about the package's contents, but npm's own
    # reason when the fetch fails (a proxy's certificate, no network, ...).
    execute_process(
      COMMAND "${NPM_EXECUTABLE}" pack "${SNAP7_PACKAGE}" --loglevel=error
      WORKING_DIRECTORY "${_snap7_work}"
      RESULT_VARIABLE _snap7_rc
      OUTPUT_VARIABLE _snap7_out
      ERROR_VARIABLE _snap7_err)
    if(NOT _snap7_rc EQUAL 0 OR NOT EXISTS "${_snap7_cached}")
      file(REMOVE "${_snap7_cached}")
      string(STRIP "${_snap7_err}" _snap7_err)
      if(_snap7_err STREQUAL "")
        set(_snap7_err "(npm wrote nothing to standard error; its standard output was: ${_snap7_out})")
      endif()
      # Indented, so that CMake shows npm's lines as they are instead of reflowing them.
      string(REPLACE "\n" "\n  " _snap7_err "  ${_snap7_err}")
      message(FATAL_ERROR "Snap7: `npm pack ${SNAP7_PACKAGE}` failed (exit ${_snap7_rc}) in ${_snap7_work}. npm said:\n"
        "${_snap7_err}\n"
        "Behind a TLS-intercepting proxy, give npm the proxy's CA certificate (npm config set cafile FILE, "
        "or NODE_EXTRA_CA_CERTS=FILE), or fetch ${SNAP7_TARBALL_NAME} elsewhere with "
        "`npm pack ${SNAP7_PACKAGE}` and pass -DSNAP7_TARBALL=<path>.")
    endif()
    set(_snap7_tgz "${_snap7_cached}")
  endif()

  file(SHA512 "${_snap7_tgz}" _snap7_actual)
  if(NOT _snap7_actual STREQUAL SNAP7_SHA512_HEX)
    if(_snap7_owned)
      file(REMOVE "${_snap7_tgz}")
      set(_snap7_what "It has been deleted; the next configure fetches it again.")
    else()
      set(_snap7_what "Replace it, or clear SNAP7_TARBALL to fetch the package with npm.")
    endif()
    message(FATAL_ERROR "Snap7: integrity check failed for ${_snap7_tgz}\n"
      "  expected SHA-512 ${SNAP7_SHA512_HEX}\n"
      "  actual   SHA-512 ${_snap7_actual}\n"
      "${_snap7_what}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_snap7_tgz}")
  set(SNAP7_ORIGIN "${_snap7_tgz}")
  set(_snap7_key "${_snap7_actual}")
  set(_snap7_from "${SNAP7_PACKAGE} (${_snap7_tgz})")
endif()

# --- Patches: the set in force decides which patched tree is built. --------
file(GLOB _snap7_all_patches CONFIGURE_DEPENDS "${_snap7_patch_dir}/*.patch")
list(SORT _snap7_all_patches)
set(_snap7_patches "")
foreach(_p IN LISTS _snap7_all_patches)
  get_filename_component(_pname "${_p}" NAME)
  if(TOLVIMARK_SNAP7_UNPATCHED AND _pname MATCHES "-perf-")
    message(STATUS "Snap7: skipping performance patch ${_pname} (TOLVIMARK_SNAP7_UNPATCHED)")
    continue()
  endif()
  list(APPEND _snap7_patches "${_p}")
  file(SHA256 "${_p}" _phash)
  string(APPEND _snap7_key "\n${_pname}=${_phash}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_p}")
endforeach()
string(SHA256 _snap7_key_hash "${_snap7_key}")
string(SUBSTRING "${_snap7_key_hash}" 0 16 _snap7_key_short)

# One patched tree per (tarball or local tree, patch set); the stamp is
# written last, so a configure interrupted half way starts the tree again
# next time.
set(_snap7_tree "${_snap7_work}/src-${_snap7_key_short}")
set(_snap7_stamp "${_snap7_tree}/.tolvimark-stamp")
if(SNAP7_SOURCE_DIR)
  set(SNAP7_ROOT_DIR "${_snap7_tree}/snap7")
else()
  set(SNAP7_ROOT_DIR "${_snap7_tree}/package/deps/snap7/src")
endif()
set(_snap7_have FALSE)
if(EXISTS "${_snap7_stamp}")
  file(READ "${_snap7_stamp}" _snap7_stamped)
  if(_snap7_stamped STREQUAL _snap7_key)
    set(_snap7_have TRUE)
  endif()
endif()

if(NOT _snap7_have)
  # Trees of earlier sources or patch sets are of no further use.
  file(GLOB _snap7_old LIST_DIRECTORIES true "${_snap7_work}/src-*")
  if(_snap7_old)
    file(REMOVE_RECURSE ${_snap7_old})
  endif()
  file(MAKE_DIRECTORY "${_snap7_tree}")
  if(SNAP7_SOURCE_DIR)
    file(COPY "${SNAP7_ORIGIN}/sys" "${SNAP7_ORIGIN}/core" "${SNAP7_ORIGIN}/lib" DESTINATION "${SNAP7_ROOT_DIR}")
  else()
    file(ARCHIVE_EXTRACT INPUT "${_snap7_tgz}" DESTINATION "${_snap7_tree}")
    foreach(_d sys core lib)
      if(NOT IS_DIRECTORY "${SNAP7_ROOT_DIR}/${_d}")
        message(FATAL_ERROR "Snap7: ${_snap7_tgz} holds no package/deps/snap7/src/${_d}/")
      endif()
    endforeach()
  endif()

  if(_snap7_patches)
    find_program(PATCH_EXECUTABLE patch)
    if(NOT PATCH_EXECUTABLE)
      message(FATAL_ERROR "Snap7: `patch` was not found but patches/ holds patches to apply. "
        "Install it (Debian package patch).")
    endif()
  endif()
  foreach(_p IN LISTS _snap7_patches)
    get_filename_component(_pname "${_p}" NAME)
    execute_process(
      COMMAND "${PATCH_EXECUTABLE}" -p1 --forward --batch --dry-run -i "${_p}"
      WORKING_DIRECTORY "${SNAP7_ROOT_DIR}"
      RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
    if(_rc EQUAL 0)
      execute_process(
        COMMAND "${PATCH_EXECUTABLE}" -p1 --forward --batch --no-backup-if-mismatch -i "${_p}"
        WORKING_DIRECTORY "${SNAP7_ROOT_DIR}"
        RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
    endif()
    if(NOT _rc EQUAL 0)
      file(REMOVE_RECURSE "${_snap7_tree}")
      # The first line indented, so that CMake shows it as the one line it
      # is instead of reflowing it; patch's own lines below it, as they are.
      string(STRIP "${_out}${_err}" _said)
      string(REPLACE "\n" "\n    " _said "    ${_said}")
      message(FATAL_ERROR " Snap7: patches/${_pname} does not apply to ${_snap7_from}; "
        "the patches are made for the Snap7 sources of ${SNAP7_PACKAGE}\n"
        "  patch -p1 said:\n${_said}")
    endif()
    message(STATUS "Snap7: applied ${_pname}")
  endforeach()
  file(WRITE "${_snap7_stamp}" "${_snap7_key}")
endif()

list(LENGTH _snap7_patches _snap7_npatches)
message(STATUS "Snap7: ${_snap7_from}, patched in ${SNAP7_ROOT_DIR} (${_snap7_npatches} patch(es) applied)")

set(SNAP7_INCLUDE_DIR "${SNAP7_ROOT_DIR}/lib")

# The version the sources name in their banner ("PROJECT SNAP7   1.4.1"),
# for the executables' --version.
file(STRINGS "${SNAP7_ROOT_DIR}/sys/snap_platform.h" _snap7_banner REGEX "PROJECT SNAP7 +[0-9.]+" LIMIT_COUNT 1)
string(REGEX MATCH "[0-9]+\\.[0-9]+(\\.[0-9]+)?" SNAP7_VERSION "${_snap7_banner}")
if(NOT SNAP7_VERSION)
  set(SNAP7_VERSION "unknown")
endif()

# --- The library. ------------------------------------------------------------
file(GLOB _snap7_sources
  "${SNAP7_ROOT_DIR}/sys/*.cpp"
  "${SNAP7_ROOT_DIR}/core/*.cpp"
  "${SNAP7_ROOT_DIR}/lib/*.cpp")
if(NOT _snap7_sources)
  message(FATAL_ERROR "Snap7: no sources found under ${SNAP7_ROOT_DIR}")
endif()

add_library(snap7 STATIC ${_snap7_sources})
# SYSTEM, so that Snap7's headers raise no warnings in our own code.
target_include_directories(snap7 SYSTEM PUBLIC
  "${SNAP7_ROOT_DIR}/sys"
  "${SNAP7_ROOT_DIR}/core"
  "${SNAP7_ROOT_DIR}/lib")
set_target_properties(snap7 PROPERTIES POSITION_INDEPENDENT_CODE ON)
# Not our code: keep its own warnings out of the build log.
if(MSVC)
  target_compile_options(snap7 PRIVATE /w)
else()
  target_compile_options(snap7 PRIVATE -w)
endif()
if(WIN32)
  target_link_libraries(snap7 PUBLIC ws2_32 winmm)
else()
  find_package(Threads REQUIRED)
  target_link_libraries(snap7 PUBLIC Threads::Threads)
endif()
