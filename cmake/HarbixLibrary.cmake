# harbix_library(NAME <target> [DEPS ...] [TEST_DEPS ...] [PRECOMPILE <header>...])
#
# One folder, one library: include/<name>/ public headers, src/*.cpp sources,
# tests/*_test.cpp GoogleTest cases. Platform files are picked by suffix:
# *_posix / *_linux / *_gtk on Linux, *_posix / *_mac / *.mm on macOS.
# PRECOMPILE names headers most of its units include (harbix_precompile); its
# tests get them too, with GoogleTest's.
function(harbix_platform_filter out)
  set(result)
  foreach(file IN LISTS ARGN)
    get_filename_component(stem ${file} NAME_WE)
    if(NOT HARBIX_BUILD_WINDOW AND stem MATCHES "_(gtk|cocoa)$")
      continue()
    endif()
    if(APPLE)
      if(stem MATCHES "_(linux|gtk|windows)$")
        continue()
      endif()
    else()
      if(stem MATCHES "_(mac|cocoa|windows)$" OR file MATCHES "\\.mm$")
        continue()
      endif()
    endif()
    list(APPEND result ${file})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(harbix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
  if(HARBIX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# harbix_precompile(<target> <header>...)
#
# Headers most units of a target include (nlohmann/json, GoogleTest), parsed
# once per target as a precompiled header instead of once per unit. Only
# worth it where most units include them: loading one costs more than it
# saves in a unit that would not. C++ units only (never the Objective-C++
# ones). -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON turns it off.
function(harbix_precompile target)
  set(headers)
  foreach(header IN LISTS ARGN)
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:<${header}$<ANGLE-R>>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

function(harbix_library)
  cmake_parse_arguments(LIB "" "NAME" "DEPS;TEST_DEPS;PRECOMPILE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.mm)
  harbix_platform_filter(sources ${sources})
  if(NOT sources)
    # A library whose code has not landed yet is headers only.
    add_library(${LIB_NAME} INTERFACE)
    target_include_directories(${LIB_NAME} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${LIB_NAME} INTERFACE harbix_common ${LIB_DEPS})
    return()
  endif()
  add_library(${LIB_NAME} STATIC ${sources})
  target_include_directories(${LIB_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                          PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${LIB_NAME} PUBLIC harbix_common ${LIB_DEPS})
  harbix_warnings(${LIB_NAME})
  if(LIB_PRECOMPILE)
    harbix_precompile(${LIB_NAME} ${LIB_PRECOMPILE})
  endif()

  if(HARBIX_BUILD_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    harbix_platform_filter(tests ${tests})
    if(tests)
      add_executable(${LIB_NAME}_tests ${tests})
      target_include_directories(${LIB_NAME}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                           ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      target_link_libraries(${LIB_NAME}_tests PRIVATE ${LIB_NAME} ${LIB_TEST_DEPS}
                                                      GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(${LIB_NAME}_tests PRIVATE
        HARBIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        HARBIX_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/tests/testdata")
      harbix_warnings(${LIB_NAME}_tests)
      list(LENGTH tests test_count)
      if(test_count GREATER 3)
        harbix_precompile(${LIB_NAME}_tests gtest/gtest.h ${LIB_PRECOMPILE})
      endif()
      gtest_discover_tests(${LIB_NAME}_tests DISCOVERY_TIMEOUT 60
                           PROPERTIES TIMEOUT 300)
    endif()
  endif()
endfunction()
