# harbix_macos_bundle(<target>)
#
# Makes the program <target> the macOS application bundle <target>.app: the
# Info.plist the release packaging uses (packaging/macos/Info.plist.in, with
# this build's version), icon.icns made from the logo at build time, the
# logo's sizes beside it in Resources, and an ad-hoc code signature after
# every link. macOS only; CI, on Linux, never builds it.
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
# Mac without Homebrew: the libraries it links from outside the system are
# copied into Contents/Frameworks and pointed at there, and the bundle is
# signed ad hoc again, since that changed it.
function(harbix_install_macos_bundle target)
  install(TARGETS ${target} BUNDLE DESTINATION .)
  install(CODE "
    include(BundleUtilities)
    set(bundle \"\${CMAKE_INSTALL_PREFIX}/${target}.app\")
    fixup_bundle(\"\${bundle}\" \"\" \"\")
    execute_process(COMMAND codesign --force --sign - \"\${bundle}\" RESULT_VARIABLE signed)
    if(NOT signed EQUAL 0)
      message(FATAL_ERROR \"codesign could not sign \${bundle}\")
    endif()
  ")
endfunction()
