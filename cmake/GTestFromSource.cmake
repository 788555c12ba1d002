# GoogleTest with the same target names in the native and the Windows build:
#   GTest::gtest  GTest::gtest_main  GTest::gmock  GTest::gmock_main
#
# Native build: Debian's packaged libraries (find_package). Cross build: compiled
# from Debian's sources in /usr/src/googletest (package googletest) with the
# cross compiler, nothing downloaded. Include this after project()/enable_testing().
#
# In the cross build it also
#  - creates the Wine prefix and starts its wineserver before any test EXE is
#    linked, because gtest_discover_tests runs each test EXE (through
#    tools/wine-run) right after linking it, and a fresh prefix (~20 s) or a cold
#    wineserver (~1-2 s) would eat into the 5 s discovery timeout;
#  - has ctest stop the prefix's wineserver once all tests are done
#    (CTestCustom.cmake in the build tree; otherwise it exits by itself later).

option(TOLVIMARK_GTEST_FROM_SOURCE "Compile GoogleTest from source instead of using the installed one"
       ${CMAKE_CROSSCOMPILING})
set(TOLVIMARK_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")

if(TOLVIMARK_GTEST_FROM_SOURCE)
  if(NOT EXISTS "${TOLVIMARK_GTEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "No GoogleTest sources in ${TOLVIMARK_GTEST_SOURCE_DIR} (apt-get install googletest)")
  endif()
  # GoogleTest's own options, as plain variables. Its top-level CMakeLists sets
  # CMP0077 (option() honours normal variables), but googlemock/CMakeLists
  # calls cmake_minimum_required(VERSION 3.5) before adding googletest/, which
  # unsets it again: without this default, googletest's option() calls warn.
  # gtest_disable_pthreads stays OFF: on MinGW GoogleTest uses Win32 threads and
  # never looks for pthreads; it only matters for the native build.
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(BUILD_GMOCK ON)
  set(INSTALL_GTEST OFF)
  set(gtest_build_tests OFF)
  set(gmock_build_tests OFF)
  set(gtest_build_samples OFF)
  set(_tolvimark_gtest_system)
  if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.25)
    set(_tolvimark_gtest_system SYSTEM) # its headers don't trip our warning flags
  endif()
  add_subdirectory("${TOLVIMARK_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/_deps/googletest"
                   EXCLUDE_FROM_ALL ${_tolvimark_gtest_system})
  unset(CMAKE_POLICY_DEFAULT_CMP0077)
  foreach(_t IN ITEMS gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${_t})
      add_library(GTest::${_t} ALIAS ${_t})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()

if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR AND TOLVIMARK_WINEPREFIX)
  # Runs on every build (cheap once the prefix exists): creates the prefix the
  # first time and makes sure a wineserver is up for the discovery runs.
  add_custom_target(tolvimark_wineprefix
                    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --init
                    COMMENT "Wine prefix ${TOLVIMARK_WINEPREFIX}"
                    VERBATIM)
  if(TOLVIMARK_GTEST_FROM_SOURCE)
    add_dependencies(gtest tolvimark_wineprefix)
  endif()
  set(_tolvimark_wine_run "")
  foreach(_a IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND _tolvimark_wine_run "\"${_a}\" ")
  endforeach()
  file(WRITE "${CMAKE_BINARY_DIR}/CTestCustom.cmake"
       "# Written by cmake/GTestFromSource.cmake: one wineserver for the whole test run.\n"
       "set(CTEST_CUSTOM_PRE_TEST [==[${_tolvimark_wine_run}--init]==])\n"
       "set(CTEST_CUSTOM_POST_TEST [==[${_tolvimark_wine_run}--stop]==])\n")
endif()
