# Packs the published tarballs SPECS (comma-separated name@version) from
# npm's cache into DESTINATION, with no request to any registry, and puts
# each one's package.json beside it as NAME.tgz.json: the world builds its
# packuments from those without unpacking 300 MB at every start.
# Run: cmake -DNPM=… -DSPECS=… -DDESTINATION=… -P pack_real_tarballs.cmake
string(REPLACE "," ";" specs "${SPECS}")
file(REMOVE_RECURSE ${DESTINATION})
file(MAKE_DIRECTORY ${DESTINATION})
execute_process(COMMAND ${NPM} pack --offline --silent --pack-destination ${DESTINATION} ${specs}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB tarballs ${DESTINATION}/*.tgz)
list(LENGTH specs wanted)
list(LENGTH tarballs packed)
if(NOT packed EQUAL wanted)
  message(FATAL_ERROR "npm pack gave ${packed} tarballs for ${wanted} packages: ${tarballs}")
endif()
foreach(tarball IN LISTS tarballs)
  execute_process(COMMAND tar -xzOf ${tarball} package/package.json OUTPUT_FILE ${tarball}.json
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(TOUCH ${DESTINATION}/packed.stamp)
