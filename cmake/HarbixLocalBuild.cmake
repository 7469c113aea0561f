# harbix_with_local_settings(<target>)
#
# The settings are compiled in, so a test that needs harbix to talk to its own
# servers gets a harbix of its own: the product's sources and links, with the
# engine's settings rebuilt from the HARBIX_* variables the calling folder set
# (they shadow the cache values there). settings.cpp given here defines every
# symbol of the engine's own copy, so the linker never takes that one from the
# library; the product's sources and links are copied, so the two never drift.
function(harbix_with_local_settings target)
  set(local_settings_dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/build_settings.hpp.in
                 ${local_settings_dir}/harbix/build_settings.hpp @ONLY)
  get_target_property(product_sources harbix SOURCES)
  get_target_property(product_dir harbix SOURCE_DIR)
  list(TRANSFORM product_sources PREPEND ${product_dir}/ REGEX "^[^/$]")
  add_executable(${target} ${product_sources} ${PROJECT_SOURCE_DIR}/engine/src/settings.cpp)
  target_include_directories(${target} PRIVATE ${local_settings_dir}
                             $<TARGET_PROPERTY:harbix,INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:harbix,COMPILE_DEFINITIONS>)
  target_link_libraries(${target} PRIVATE $<TARGET_PROPERTY:harbix,LINK_LIBRARIES>)
  harbix_warnings(${target})
endfunction()
