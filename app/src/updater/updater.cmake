# The updater's libraries. libsodium checks signatures and is linked; libarchive
# unpacks updates and is loaded only when one is unpacked (src/updater/
# archive_api_posix.cpp), so only its headers are needed here, and its file
# name at run time.
if(APPLE)
  # The SDK has no libarchive headers and Homebrew's libarchive is keg-only,
  # on no search path: its headers, found here, declare what the system's
  # libarchive 3 exports. Only the headers: the system's library is loaded.
  find_program(HARBIX_BREW brew)
  if(HARBIX_BREW)
    execute_process(COMMAND ${HARBIX_BREW} --prefix libarchive OUTPUT_VARIABLE brew_libarchive
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    list(APPEND CMAKE_PREFIX_PATH ${brew_libarchive})
  endif()
endif()
find_package(LibArchive REQUIRED)
target_link_libraries(harbix_app PRIVATE harbix::sodium ${CMAKE_DL_LIBS})
target_include_directories(harbix_app PRIVATE ${LibArchive_INCLUDE_DIRS})
if(APPLE)
  # In the shared cache since macOS 10.15 (arm64 since 11), under the name
  # Apple gives it; by its full path, so no other folder is searched.
  set(HARBIX_ARCHIVE_LIBRARY "/usr/lib/libarchive.2.dylib")
else()
  set(HARBIX_ARCHIVE_LIBRARY "libarchive.so.13")
endif()
target_compile_definitions(harbix_app PRIVATE HARBIX_ARCHIVE_LIBRARY="${HARBIX_ARCHIVE_LIBRARY}")
