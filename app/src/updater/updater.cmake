# The updater's libraries. libsodium checks signatures and is linked; libarchive
# unpacks updates and is loaded only when one is unpacked (src/updater/
# archive_api_posix.cpp), so only its headers are needed here, and its file
# name at run time.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_package(LibArchive REQUIRED)
target_link_libraries(harbix_app PRIVATE PkgConfig::SODIUM ${CMAKE_DL_LIBS})
target_include_directories(harbix_app PRIVATE ${LibArchive_INCLUDE_DIRS})
if(APPLE)
  set(HARBIX_ARCHIVE_LIBRARY "libarchive.13.dylib")
else()
  set(HARBIX_ARCHIVE_LIBRARY "libarchive.so.13")
endif()
target_compile_definitions(harbix_app PRIVATE HARBIX_ARCHIVE_LIBRARY="${HARBIX_ARCHIVE_LIBRARY}")
