# The Windows release: tolvimark-<version>-windows-x64.zip, packed by CPack's
# ZIP generator from the install rules below. One folder of that name holds the
# sensor EXEs, the simulator EXE, the example profiles with their simulator
# values and the README (the table under "Getting the Windows release" in README.md).
#
#   cmake --build build-win --target tolvimark_release
#     builds what the ZIP holds (not the tests) and writes
#     build-win/release/tolvimark-<version>-windows-x64.zip
#
# tools/release.sh does that and copies the ZIP to out/. The EXEs are stripped
# with the toolchain's strip (CMAKE_STRIP, x86_64-w64-mingw32-strip for MinGW).
# Include this after src/ and sim/ have been added.

include_guard(GLOBAL)

if(NOT WIN32)
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Executables.cmake)

install(TARGETS ${TOLVIMARK_PACKAGE_EXECUTABLES} RUNTIME DESTINATION .)
install(FILES
  "${CMAKE_SOURCE_DIR}/examples/Line3.prf"
  "${CMAKE_SOURCE_DIR}/examples/Line3.counters"
  "${CMAKE_SOURCE_DIR}/examples/Oven1500.prf"
  "${CMAKE_SOURCE_DIR}/examples/Oven1500.values"
  "${CMAKE_SOURCE_DIR}/examples/Oven1500-ua.prf"
  "${CMAKE_SOURCE_DIR}/examples/Health300.prf"
  "${CMAKE_SOURCE_DIR}/examples/tolvimark.cpustate.ovl"
  "${CMAKE_SOURCE_DIR}/examples/Logo8.prf"
  "${CMAKE_SOURCE_DIR}/examples/Logo8.values"
  "${CMAKE_SOURCE_DIR}/README.md"
  DESTINATION .)
# The licences of the libraries every EXE links statically.
install(FILES "${CMAKE_SOURCE_DIR}/third_party/open62541/LICENSE" DESTINATION . RENAME LICENSE-open62541.txt)
install(FILES "${CMAKE_SOURCE_DIR}/third_party/mbedtls/LICENSE" DESTINATION . RENAME LICENSE-mbedtls.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME tolvimark)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "tolvimark-${PROJECT_VERSION}-windows-x64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/release")
include(CPack)

add_custom_target(tolvimark_release
  COMMAND "${CMAKE_CPACK_COMMAND}" --config "${CMAKE_BINARY_DIR}/CPackConfig.cmake"
  WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
  COMMENT "Packing release/${CPACK_PACKAGE_FILE_NAME}.zip: ${TOLVIMARK_PACKAGE_EXECUTABLES}"
  VERBATIM)
add_dependencies(tolvimark_release ${TOLVIMARK_PACKAGE_EXECUTABLES})
