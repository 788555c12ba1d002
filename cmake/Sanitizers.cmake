# Sanitizer and fuzzing builds.
#
# Included from the top-level CMakeLists.txt before the first target (Snap7's
# included), so that the flags reach every target of ours and Snap7 as well:
# the sanitizers then see the whole process, Snap7's threads and sockets too.
#
# Options:
#   TOLVIMARK_SANITIZE  AddressSanitizer (with LeakSanitizer) and
#                       UndefinedBehaviorSanitizer on everything; any undefined
#                       behaviour ends the process. tools/sanitize.sh uses it.
#   TOLVIMARK_SANITIZE_THREADS
#                       ThreadSanitizer on everything instead; it cannot share
#                       a build with AddressSanitizer. tools/sanitize.sh
#                       builds the test of two runs in one process with it.
#   TOLVIMARK_FUZZ      the same sanitizers plus libFuzzer's coverage
#                       instrumentation on everything, and the fuzz targets of
#                       fuzz/ (Clang only). tools/fuzz.sh uses it in a build
#                       tree of its own.
#
# GCC (12) and Clang (14) both take these flags; MSVC and the MinGW builds for
# Windows are not supported.

include_guard(GLOBAL)

option(TOLVIMARK_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TOLVIMARK_SANITIZE_THREADS "Build everything with ThreadSanitizer" OFF)
option(TOLVIMARK_FUZZ "Build the libFuzzer targets of fuzz/ (Clang only), everything instrumented for them" OFF)

set(TOLVIMARK_FUZZ_ENABLED FALSE)
if(TOLVIMARK_FUZZ)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_C_COMPILER_ID MATCHES "Clang")
    set(TOLVIMARK_FUZZ_ENABLED TRUE)
  else()
    message(WARNING "TOLVIMARK_FUZZ needs Clang for C and C++ (configure with CC=clang CXX=clang++); "
      "the fuzz targets are left out with ${CMAKE_CXX_COMPILER_ID}.")
  endif()
endif()

if(TOLVIMARK_SANITIZE_THREADS)
  if(MSVC OR WIN32 OR TOLVIMARK_SANITIZE OR TOLVIMARK_FUZZ)
    message(FATAL_ERROR "TOLVIMARK_SANITIZE_THREADS is for a native POSIX build of its own.")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  message(STATUS "Sanitizers: -fsanitize=thread on every target, Snap7 included")
endif()

if(TOLVIMARK_SANITIZE OR TOLVIMARK_FUZZ_ENABLED)
  if(MSVC OR WIN32)
    message(FATAL_ERROR "TOLVIMARK_SANITIZE and TOLVIMARK_FUZZ are for the native POSIX build only.")
  endif()
  set(_tolvimark_sanitizers "address,undefined")
  set(_tolvimark_compile_sanitizers "${_tolvimark_sanitizers}")
  if(TOLVIMARK_FUZZ_ENABLED)
    # Coverage for libFuzzer in all code; only the fuzz targets link its main.
    set(_tolvimark_compile_sanitizers "fuzzer-no-link,${_tolvimark_sanitizers}")
  endif()
  add_compile_options(
    -fsanitize=${_tolvimark_compile_sanitizers}
    -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${_tolvimark_sanitizers})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's flow analysis under -fsanitize=address reports std::function
    # members inside <regex> as maybe uninitialised; they are not.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()

  # Snap7 reads and writes the 32-bit fields of its packed protocol buffers
  # through plain longword pointers (e.g. the start address in
  # TS7Worker::ReadArea, core/s7_server.cpp; the clock request in
  # TSnap7MicroClient::opGetDateTime, core/s7_micro_client.cpp): misaligned
  # accesses, which x86 and ARM carry out as intended. The alignment check is
  # left out for Snap7 alone, once its target exists; our own code keeps it.
  function(_tolvimark_sanitize_snap7)
    if(TARGET snap7)
      target_compile_options(snap7 PRIVATE -fno-sanitize=alignment)
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _tolvimark_sanitize_snap7)
  message(STATUS "Sanitizers: -fsanitize=${_tolvimark_compile_sanitizers} on every target, Snap7 included")
endif()
