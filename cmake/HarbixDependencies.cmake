# The libraries the program links, as targets every folder uses:
#   harbix::brotli        libbrotlienc and libbrotlidec
#   harbix::sodium        libsodium
#   harbix::fyaml         libfyaml
#   harbix::tomlplusplus  toml++
#
# Linux: the system's packages, through pkg-config; nothing is downloaded.
# macOS: the bundle must run on a Mac without Homebrew, back to
# CMAKE_OSX_DEPLOYMENT_TARGET. Homebrew's libraries are dylibs built for the
# machine that built them, so Brotli, libsodium and libfyaml are built here
# as static libraries from pinned release archives, each checked against its
# SHA-256 before it is unpacked; toml++ is used as headers only.
find_package(PkgConfig REQUIRED)

if(NOT APPLE)
  pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  pkg_check_modules(LIBFYAML REQUIRED IMPORTED_TARGET libfyaml)
  pkg_check_modules(TOMLPLUSPLUS REQUIRED IMPORTED_TARGET tomlplusplus)
  foreach(pair brotli:BROTLI sodium:SODIUM fyaml:LIBFYAML tomlplusplus:TOMLPLUSPLUS)
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 name)
    list(GET pair 1 module)
    add_library(harbix_dep_${name} INTERFACE)
    target_link_libraries(harbix_dep_${name} INTERFACE PkgConfig::${module})
    add_library(harbix::${name} ALIAS harbix_dep_${name})
  endforeach()
  return()
endif()

if(CMAKE_VERSION VERSION_LESS 3.28)  # FetchContent_Declare(... EXCLUDE_FROM_ALL)
  message(FATAL_ERROR "macOS builds need CMake 3.28 or later (brew install cmake)")
endif()
include(FetchContent)
include(ExternalProject)

FetchContent_Declare(harbix_brotli
  URL https://github.com/google/brotli/archive/refs/tags/v1.1.0.tar.gz
  URL_HASH SHA256=e720a6ca29428b803f4ad165371771f5398faba397edf6778837a18599ea13ff
  DOWNLOAD_EXTRACT_TIMESTAMP TRUE
  EXCLUDE_FROM_ALL)
FetchContent_Declare(harbix_sodium
  URL https://github.com/jedisct1/libsodium/releases/download/1.0.20-RELEASE/libsodium-1.0.20.tar.gz
  URL_HASH SHA256=ebb65ef6ca439333c2bb41a0c1990587288da07f6c7fd07cb3a18cc18d30ce19
  DOWNLOAD_EXTRACT_TIMESTAMP TRUE
  SOURCE_SUBDIR no-cmake-build)  # unpacked only: built by its own configure below
FetchContent_Declare(harbix_fyaml
  URL https://github.com/pantoniou/libfyaml/releases/download/v0.9/libfyaml-0.9.tar.gz
  URL_HASH SHA256=7731edc5dfcc345d5c5c9f6ce597133991a689dabede393cd77bae89b327cd6d
  DOWNLOAD_EXTRACT_TIMESTAMP TRUE
  SOURCE_SUBDIR no-cmake-build)

# Brotli builds with CMake: its static libraries, in this build.
set(BUILD_SHARED_LIBS OFF)
set(BROTLI_DISABLE_TESTS ON)
set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)  # the two settings above win over its option()s
# Brotli 1.1.0 asks for CMake 2.8.6, which CMake 4 refuses without this.
set(CMAKE_POLICY_VERSION_MINIMUM 3.5)
FetchContent_MakeAvailable(harbix_brotli harbix_sodium harbix_fyaml)
unset(CMAKE_POLICY_VERSION_MINIMUM)
unset(BUILD_SHARED_LIBS)
add_library(harbix_dep_brotli INTERFACE)
target_link_libraries(harbix_dep_brotli INTERFACE brotlienc brotlidec brotlicommon)
target_include_directories(harbix_dep_brotli INTERFACE ${harbix_brotli_SOURCE_DIR}/c/include)
add_library(harbix::brotli ALIAS harbix_dep_brotli)

# libsodium and libfyaml build with autotools, at build time, into one
# prefix, for the same processors and oldest macOS as the program.
set(deps_prefix ${CMAKE_BINARY_DIR}/_deps/static)
file(MAKE_DIRECTORY ${deps_prefix}/include ${deps_prefix}/lib)
set(deps_cflags "-O2 -fPIC -mmacosx-version-min=${CMAKE_OSX_DEPLOYMENT_TARGET}")
foreach(arch IN LISTS CMAKE_OSX_ARCHITECTURES)
  string(APPEND deps_cflags " -arch ${arch}")
endforeach()
if(CMAKE_OSX_SYSROOT)
  string(APPEND deps_cflags " -isysroot ${CMAKE_OSX_SYSROOT}")
endif()
set(deps_env ${CMAKE_COMMAND} -E env CC=${CMAKE_C_COMPILER} "CFLAGS=${deps_cflags}"
             PKG_CONFIG_LIBDIR=${deps_prefix}/lib/pkgconfig)
foreach(dep sodium fyaml)
  if(dep STREQUAL "sodium")
    set(library ${deps_prefix}/lib/libsodium.a)
  else()
    set(library ${deps_prefix}/lib/libfyaml.a)
  endif()
  ExternalProject_Add(harbix_${dep}_build
    SOURCE_DIR ${harbix_${dep}_SOURCE_DIR}
    DOWNLOAD_COMMAND ""
    CONFIGURE_COMMAND ${deps_env} <SOURCE_DIR>/configure --prefix=${deps_prefix}
                      --disable-shared --enable-static --disable-dependency-tracking
    BUILD_COMMAND ${deps_env} make -j4
    INSTALL_COMMAND make install
    BUILD_BYPRODUCTS ${library})
  add_library(harbix_dep_${dep}_static STATIC IMPORTED GLOBAL)
  set_target_properties(harbix_dep_${dep}_static PROPERTIES
    IMPORTED_LOCATION ${library}
    INTERFACE_INCLUDE_DIRECTORIES ${deps_prefix}/include)
  add_dependencies(harbix_dep_${dep}_static harbix_${dep}_build)
  add_library(harbix::${dep} ALIAS harbix_dep_${dep}_static)
endforeach()

# toml++ compiled into our own code, so no libtomlplusplus dylib is needed.
pkg_check_modules(TOMLPLUSPLUS REQUIRED tomlplusplus)
add_library(harbix_dep_tomlplusplus INTERFACE)
# pkg-config leaves out a folder it takes for the system's; clang may not.
target_include_directories(harbix_dep_tomlplusplus INTERFACE ${TOMLPLUSPLUS_INCLUDE_DIRS} ${TOMLPLUSPLUS_INCLUDEDIR})
target_compile_definitions(harbix_dep_tomlplusplus INTERFACE TOML_HEADER_ONLY=1)
add_library(harbix::tomlplusplus ALIAS harbix_dep_tomlplusplus)
