# cpp-httplib for the exporter and its tests (Linux only): Debian's
# libcpp-httplib-dev is a header of declarations and a compiled library,
# built with OpenSSL, zlib and Brotli support; the same definitions must be
# seen by our code, or the classes would differ from the library's. pkg-config
# gives them when it is there; otherwise they are the ones Debian builds with.
#   tolvimark_httplib   the interface target to link (header as a system
#                       header: its warnings are not ours)

include_guard(GLOBAL)

find_path(TOLVIMARK_HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
find_library(TOLVIMARK_HTTPLIB_LIBRARY cpp-httplib REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(PkgConfig QUIET)
set(_httplib_definitions CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT CPPHTTPLIB_BROTLI_SUPPORT)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(TOLVIMARK_HTTPLIB_PC QUIET cpp-httplib)
  if(TOLVIMARK_HTTPLIB_PC_FOUND)
    list(FILTER TOLVIMARK_HTTPLIB_PC_CFLAGS_OTHER INCLUDE REGEX "^-D")
    list(TRANSFORM TOLVIMARK_HTTPLIB_PC_CFLAGS_OTHER REPLACE "^-D" "")
    set(_httplib_definitions ${TOLVIMARK_HTTPLIB_PC_CFLAGS_OTHER})
  endif()
endif()

add_library(tolvimark_httplib INTERFACE)
target_include_directories(tolvimark_httplib SYSTEM INTERFACE "${TOLVIMARK_HTTPLIB_INCLUDE_DIR}")
target_compile_definitions(tolvimark_httplib INTERFACE ${_httplib_definitions})
target_link_libraries(tolvimark_httplib INTERFACE "${TOLVIMARK_HTTPLIB_LIBRARY}" OpenSSL::SSL OpenSSL::Crypto)
