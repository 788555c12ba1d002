# The executables every package carries, for cmake/Release.cmake (the Windows
# ZIP) and cmake/DebianPackage.cmake (the Linux install and the .deb):
#   TOLVIMARK_SENSOR_EXECUTABLES   the sensors, one per row of the table of
#                                  dialects (src/dialects.txt, cmake/Dialects.cmake)
#   TOLVIMARK_PACKAGE_EXECUTABLES  those, the simulator, tolvimark-sim, and on
#                                  Linux the Prometheus exporter, tolvimark-exporter
# A dialect added to the table is in every package with no further change.
# Include this after src/ and sim/ have been added.

include_guard(GLOBAL)

set(TOLVIMARK_SENSOR_EXECUTABLES ${TOLVIMARK_SENSORS})
foreach(_sensor IN LISTS TOLVIMARK_SENSOR_EXECUTABLES)
  if(NOT TARGET ${_sensor})
    message(FATAL_ERROR "No target ${_sensor}; include cmake/Executables.cmake after add_subdirectory(src)")
  endif()
endforeach()
if(NOT TARGET tolvimark-sim)
  message(FATAL_ERROR "No tolvimark-sim; include cmake/Executables.cmake after add_subdirectory(sim)")
endif()
set(TOLVIMARK_PACKAGE_EXECUTABLES ${TOLVIMARK_SENSOR_EXECUTABLES} tolvimark-sim)
if(NOT WIN32)
  if(NOT TARGET tolvimark-exporter)
    message(FATAL_ERROR "No tolvimark-exporter; include cmake/Executables.cmake after add_subdirectory(src)")
  endif()
  list(APPEND TOLVIMARK_PACKAGE_EXECUTABLES tolvimark-exporter)
endif()
