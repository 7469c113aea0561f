# harbix_macos_bundle(<target>)
#
# Makes the program <target> the macOS application bundle <target>.app: the
# Info.plist the release packaging uses (packaging/macos/Info.plist.in, with
# this build's version), icon.icns made from the logo at build time, the
# logo's sizes beside it in Resources, and an ad-hoc code signature after
# every link. macOS only: the macOS jobs of .github/workflows/ci.yml build it.
function(harbix_macos_bundle target)
  set(packaging ${PROJECT_SOURCE_DIR}/packaging)
  set(logo ${packaging}/icons/128x128@2x.png)  # 256 × 256, the largest there is
  set(icns ${CMAKE_CURRENT_BINARY_DIR}/icon.icns)
  add_custom_command(
    OUTPUT ${icns}
    COMMAND ${CMAKE_COMMAND} -DLOGO=${logo} -DOUTPUT=${icns} -P ${PROJECT_SOURCE_DIR}/cmake/make_icns.cmake
    DEPENDS ${logo} ${PROJECT_SOURCE_DIR}/cmake/make_icns.cmake
    COMMENT "Making icon.icns from the logo"
    VERBATIM)
  set(resources ${icns} ${packaging}/icons/32x32.png ${packaging}/icons/128x128.png ${logo})
  set_source_files_properties(${resources} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
  target_sources(${target} PRIVATE ${resources})

  set(VERSION ${PROJECT_VERSION})
  configure_file(${packaging}/macos/Info.plist.in ${CMAKE_CURRENT_BINARY_DIR}/Info.plist @ONLY)
  set_target_properties(${target} PROPERTIES
    MACOSX_BUNDLE TRUE
    MACOSX_BUNDLE_INFO_PLIST ${CMAKE_CURRENT_BINARY_DIR}/Info.plist)

  # Ad hoc: signed by no identity, with the bundle's resources sealed. Apple
  # silicon runs only signed code, and the linker's own signature covers the
  # program alone, not the Info.plist and resources copied in beside it.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND codesign --force --sign - $<TARGET_BUNDLE_DIR:${target}>
    COMMENT "Signing ${target}.app ad hoc"
    VERBATIM)
endfunction()

# harbix_install_macos_bundle(<target>)
#
# Installs <target>.app into the install prefix as a bundle that runs on a
# Mac without Homebrew. Nothing is copied in and no install name rewritten:
# the libraries from outside the system are linked statically
# (HarbixDependencies.cmake), so the install only checks that every Mach-O
# file in the bundle links nothing but the system's libraries or its own
# (@rpath, @executable_path, @loader_path), and signs the bundle ad hoc
# again, nested code first, since installing may change the program.
# packaging/package.sh signs a release with a Developer ID instead.
function(harbix_install_macos_bundle target)
  install(TARGETS ${target} BUNDLE DESTINATION .)
  install(CODE "
    set(bundle \"\${CMAKE_INSTALL_PREFIX}/${target}.app\")
    file(GLOB_RECURSE files LIST_DIRECTORIES false \"\${bundle}/Contents/*\")
    set(nested)
    foreach(file IN LISTS files)
      execute_process(COMMAND file -b \"\${file}\" OUTPUT_VARIABLE kind)
      if(NOT kind MATCHES \"Mach-O\")
        continue()
      endif()
      execute_process(COMMAND otool -L \"\${file}\" OUTPUT_VARIABLE linked)
      string(REPLACE \"\\n\" \";\" linked \"\${linked}\")
      foreach(line IN LISTS linked)
        string(STRIP \"\${line}\" line)
        # \"X:\" and \"X (architecture arm64):\" head the lists.
        if(line AND NOT line MATCHES \":$\" AND
           NOT line MATCHES \"^(/usr/lib/|/System/Library/|@rpath/|@executable_path/|@loader_path/)\")
          message(FATAL_ERROR \"\${file} links a library from outside the system: \${line}\")
        endif()
      endforeach()
      if(NOT file STREQUAL \"\${bundle}/Contents/MacOS/${target}\")
        list(APPEND nested \"\${file}\")
      endif()
    endforeach()
    foreach(code IN LISTS nested ITEMS \"\${bundle}\")
      execute_process(COMMAND codesign --force --sign - \"\${code}\" RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"codesign could not sign \${code}\")
      endif()
    endforeach()
  ")
endfunction()
