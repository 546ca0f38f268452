# The plug-in bundle on macOS: Doreza.plugin with its Info.plist, the module
# (universal when built for x86_64 and arm64) and the PiPL resource the
# hosts read before loading it.
#
# doreza_mac_default_architectures()
#   Call before any target is made (top-level CMakeLists.txt, APPLE only):
#   makes x86_64;arm64 the default of CMAKE_OSX_ARCHITECTURES when the SDK
#   knows arm64 (macOS SDK 11 or later). Every library must be built for the
#   same architectures as the module, so this cannot be set per target.
#
# doreza_configure_bundle_files(TARGET)
#   Writes TARGET's Info.plist and PiPL source (TARGET.r) into
#   ${CMAKE_CURRENT_BINARY_DIR}/TARGET_bundle, on every platform, so that the
#   tests can check them against the module.
#
# doreza_make_mac_bundle(TARGET)
#   Turns the MODULE library TARGET into TARGET.plugin. Needs the Adobe SDK
#   (DOREZA_AE_SDK_DIR) for the PiPL resource template.
include_guard(GLOBAL)

function(doreza_mac_default_architectures)
  if(NOT APPLE OR DEFINED CACHE{CMAKE_OSX_ARCHITECTURES})
    return()
  endif()
  execute_process(COMMAND xcrun --show-sdk-version
                  OUTPUT_VARIABLE sdk_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed)
  if(NOT failed AND sdk_version VERSION_GREATER_EQUAL 11.0)
    set(CMAKE_OSX_ARCHITECTURES "x86_64;arm64" CACHE STRING
        "Architectures of the plug-in (universal by default)")
  endif()
endfunction()

function(doreza_configure_bundle_files target)
  set(mac_dir "${PROJECT_SOURCE_DIR}/effect/mac")
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${target}_bundle")
  get_target_property(executable ${target} OUTPUT_NAME)
  if(NOT executable)
    set(executable "${target}")
  endif()
  set(DOREZA_BUNDLE_EXECUTABLE "${executable}")
  set(DOREZA_BUNDLE_IDENTIFIER "${DOREZA_PKG_IDENTIFIER}.plugin")
  set(DOREZA_BUNDLE_VERSION "${PROJECT_VERSION}")
  configure_file("${mac_dir}/Info.plist.in" "${generated}/Info.plist" @ONLY)
  configure_file("${mac_dir}/Doreza.r.in" "${generated}/${target}.r" @ONLY)
endfunction()

function(doreza_make_mac_bundle target)
  set(mac_dir "${PROJECT_SOURCE_DIR}/effect/mac")
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${target}_bundle")
  doreza_configure_bundle_files(${target})
  get_target_property(executable ${target} OUTPUT_NAME)
  if(NOT executable)
    set(executable "${target}")
  endif()

  set_target_properties(${target} PROPERTIES
    BUNDLE TRUE
    BUNDLE_EXTENSION plugin
    MACOSX_BUNDLE_INFO_PLIST "${generated}/Info.plist")
  target_link_options(${target} PRIVATE
    "LINKER:-exported_symbols_list,${mac_dir}/exported_symbols.txt")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
               "${mac_dir}/exported_symbols.txt")
  if(NOT CMAKE_OSX_ARCHITECTURES MATCHES "arm64")
    message(STATUS "${target}.plugin: built for this machine's architecture "
                   "only; CMAKE_OSX_ARCHITECTURES=x86_64;arm64 makes it "
                   "universal")
  endif()

  if(NOT DOREZA_AE_SDK_DIR)
    message(WARNING "${target}.plugin has no PiPL resource without "
                    "DOREZA_AE_SDK_DIR: the hosts will not list it")
    return()
  endif()
  find_program(DOREZA_REZ Rez HINTS /usr/bin
               PATHS /Applications/Xcode.app/Contents/Developer/usr/bin
               DOC "Apple's resource compiler, which makes the PiPL")
  if(NOT DOREZA_REZ)
    message(FATAL_ERROR "Rez (Xcode command line tools) is needed for the "
                        "PiPL resource")
  endif()
  # The hosts read the PiPL from Contents/Resources/<name>.rsrc, a resource
  # file in the data fork.
  set(rsrc "${generated}/${executable}.rsrc")
  set(arch_flags "")
  foreach(arch IN LISTS CMAKE_OSX_ARCHITECTURES)
    list(APPEND arch_flags -arch ${arch})
  endforeach()
  add_custom_command(
    OUTPUT "${rsrc}"
    COMMAND "${DOREZA_REZ}" -useDF -d AE_OS_MAC ${arch_flags}
            -i "${DOREZA_AE_SDK_DIR}/Headers"
            -i "${DOREZA_AE_SDK_DIR}/Resources"
            -o "${rsrc}" "${generated}/${target}.r"
    DEPENDS "${generated}/${target}.r"
    COMMENT "PiPL resource for ${target}.plugin"
    VERBATIM)
  target_sources(${target} PRIVATE "${rsrc}")
  set_source_files_properties("${rsrc}" PROPERTIES
    MACOSX_PACKAGE_LOCATION Resources
    GENERATED TRUE)
endfunction()
