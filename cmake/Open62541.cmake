# open62541, the OPC UA stack, from third_party/open62541 (tools/vendor.sh):
# built as a project of its own in the build tree, so that its build's
# settings stay its own, with this build's compiler, flags (the sanitizers'
# included) and toolchain, and installed into _open62541/ there. The
# imported target `open62541` is its static library with what it links.
#
# Encryption: Debian's OpenSSL natively; in the Windows build mbedTLS, from
# third_party/mbedtls, built the same way first, so that the EXEs stay
# self-contained.
include_guard(GLOBAL)
include(ExternalProject)

set(_ua_root "${CMAKE_BINARY_DIR}/_open62541")
set(_ua_install "${_ua_root}/install")

# The flags of this build, for C: those of its type, and the options added
# to every target (the sanitizers').
string(TOUPPER "${CMAKE_BUILD_TYPE}" _ua_type)
get_directory_property(_ua_options COMPILE_OPTIONS)
list(JOIN _ua_options " " _ua_options)
set(_ua_c_flags "${CMAKE_C_FLAGS} ${CMAKE_C_FLAGS_${_ua_type}} ${_ua_options}")

set(_ua_common_args
  -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
  "-DCMAKE_C_FLAGS=${_ua_c_flags}"
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  # No link-time objects in the library: the programs link it as plain code.
  -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF
  -DCMAKE_INSTALL_LIBDIR=lib)
if(CMAKE_TOOLCHAIN_FILE)
  list(APPEND _ua_common_args "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}")
endif()

file(STRINGS "${CMAKE_SOURCE_DIR}/third_party/open62541/CMakeLists.txt" _ua_version_lines
     REGEX "^set\\(OPEN62541_VER_(MAJOR|MINOR|PATCH) [0-9]+\\)")
string(REGEX REPLACE "[^;]*_(MAJOR|MINOR|PATCH) ([0-9]+)\\)" "\\2" _ua_version "${_ua_version_lines}")
list(JOIN _ua_version "." _ua_version)
set(_ua_version "v${_ua_version}")

set(_ua_args
  ${_ua_common_args}
  "-DCMAKE_INSTALL_PREFIX=${_ua_install}"
  -DBUILD_SHARED_LIBS=OFF
  -DUA_NAMESPACE_ZERO=REDUCED
  -DUA_BUILD_EXAMPLES=OFF
  -DUA_BUILD_UNIT_TESTS=OFF
  -DUA_ENABLE_AMALGAMATION=OFF
  -DUA_FORCE_WERROR=OFF
  # The release as its CMakeLists.txt numbers it: the vendored tree has no
  # git tags for the library to look its version up by.
  -DOPEN62541_VERSION=${_ua_version}
  -DUA_ENABLE_DISCOVERY=OFF)
set(_ua_depends "")

if(WIN32)
  set(_mbedtls_install "${_ua_root}/mbedtls")
  set(_mbedtls_libraries
    "${_mbedtls_install}/lib/libmbedtls.a" "${_mbedtls_install}/lib/libmbedx509.a"
    "${_mbedtls_install}/lib/libmbedcrypto.a")
  # GCC checks mbedTLS's debug formats as GNU printf's, and so takes its
  # "%I64d" for MinGW's C library as wrong: format checks off for it alone,
  # as options after the flags of its own CMakeLists.txt.
  set(_mbedtls_options "${_ua_root}/mbedtls-options.cmake")
  file(WRITE "${_mbedtls_options}" "add_compile_options(-Wno-format)\n")
  ExternalProject_Add(mbedtls_build
    SOURCE_DIR "${CMAKE_SOURCE_DIR}/third_party/mbedtls"
    BINARY_DIR "${_ua_root}/mbedtls-build"
    CMAKE_ARGS ${_ua_common_args} "-DCMAKE_PROJECT_INCLUDE=${_mbedtls_options}"
      "-DCMAKE_INSTALL_PREFIX=${_mbedtls_install}"
      -DENABLE_TESTING=OFF -DENABLE_PROGRAMS=OFF -DMBEDTLS_FATAL_WARNINGS=OFF
      -DUSE_SHARED_MBEDTLS_LIBRARY=OFF -DUSE_STATIC_MBEDTLS_LIBRARY=ON
    BUILD_BYPRODUCTS ${_mbedtls_libraries}
    UPDATE_COMMAND "" DOWNLOAD_COMMAND "")
  list(GET _mbedtls_libraries 0 _mbedtls_tls)
  list(GET _mbedtls_libraries 1 _mbedtls_x509)
  list(GET _mbedtls_libraries 2 _mbedtls_crypto)
  # Named outright: the toolchain keeps find_library to the MinGW sysroot.
  list(APPEND _ua_args -DUA_ARCHITECTURE=win32 -DUA_ENABLE_ENCRYPTION=MBEDTLS
    "-DMBEDTLS_INCLUDE_DIRS=${_mbedtls_install}/include" "-DMBEDTLS_LIBRARY=${_mbedtls_tls}"
    "-DMBEDX509_LIBRARY=${_mbedtls_x509}" "-DMBEDCRYPTO_LIBRARY=${_mbedtls_crypto}")
  set(_ua_depends mbedtls_build)
else()
  find_package(OpenSSL REQUIRED)
  list(APPEND _ua_args -DUA_ENABLE_ENCRYPTION=OPENSSL)
endif()

set(_ua_library "${_ua_install}/lib/${CMAKE_STATIC_LIBRARY_PREFIX}open62541${CMAKE_STATIC_LIBRARY_SUFFIX}")
ExternalProject_Add(open62541_build
  SOURCE_DIR "${CMAKE_SOURCE_DIR}/third_party/open62541"
  BINARY_DIR "${_ua_root}/build"
  CMAKE_ARGS ${_ua_args}
  DEPENDS ${_ua_depends}
  BUILD_BYPRODUCTS "${_ua_library}"
  UPDATE_COMMAND "" DOWNLOAD_COMMAND "")

find_package(Threads REQUIRED)
file(MAKE_DIRECTORY "${_ua_install}/include")
add_library(open62541 STATIC IMPORTED GLOBAL)
set_target_properties(open62541 PROPERTIES
  IMPORTED_LOCATION "${_ua_library}"
  INTERFACE_INCLUDE_DIRECTORIES "${_ua_install}/include")
add_dependencies(open62541 open62541_build)
if(WIN32)
  target_link_libraries(open62541 INTERFACE ${_mbedtls_libraries} ws2_32 iphlpapi bcrypt)
else()
  target_link_libraries(open62541 INTERFACE OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
endif()
