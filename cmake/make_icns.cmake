# Makes the macOS bundle's icon from the logo at build time, with the
# system's sips and iconutil:
#   cmake -DLOGO=logo.png -DOUTPUT=icon.icns -P make_icns.cmake
# The logo is 256 × 256 pixels; the icon set stops at that size, since
# larger images would only be the logo blown up.
cmake_minimum_required(VERSION 3.22)

if(NOT LOGO OR NOT OUTPUT)
  message(FATAL_ERROR "make_icns.cmake needs -DLOGO=... and -DOUTPUT=...")
endif()

# iconutil takes a folder whose name ends in .iconset, holding the sizes by name.
set(iconset ${OUTPUT}.iconset)
file(REMOVE_RECURSE ${iconset})
file(MAKE_DIRECTORY ${iconset})
set(sizes 16 32 32 64 128 256 256)
set(names icon_16x16 icon_16x16@2x icon_32x32 icon_32x32@2x icon_128x128 icon_128x128@2x icon_256x256)
foreach(size name IN ZIP_LISTS sizes names)
  execute_process(COMMAND sips -z ${size} ${size} ${LOGO} --out ${iconset}/${name}.png
                  RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "sips could not make the ${size}-pixel icon from ${LOGO}")
  endif()
endforeach()
execute_process(COMMAND iconutil --convert icns --output ${OUTPUT} ${iconset} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "iconutil could not make ${OUTPUT}")
endif()
file(REMOVE_RECURSE ${iconset})
