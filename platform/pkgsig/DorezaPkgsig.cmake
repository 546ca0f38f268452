# doreza_add_pkgsig(NAME CONFIG config_target [ROOTS pem_file] [RELEASE_ONLY])
# Makes the STATIC library NAME with platform::SignedByOrvo and
# platform::PackageIsRelease built against CONFIG's build_config.h (its
# kInstallerSigner and kPkgIdentifier), with the certificates and revocation
# lists of ROOTS compiled in (none given: nothing verifies). ROOTS may be a
# file another rule of the same folder makes; the library is rebuilt when it
# changes. RELEASE_ONLY leaves out SignedByOrvo, for macOS, where the system
# checks signatures.
include_guard(GLOBAL)
set(DOREZA_PKGSIG_DIR "${CMAKE_CURRENT_LIST_DIR}" CACHE INTERNAL "")

function(doreza_add_pkgsig name)
  cmake_parse_arguments(ARG "RELEASE_ONLY" "CONFIG;ROOTS" "" ${ARGN})
  if(NOT ARG_CONFIG)
    message(FATAL_ERROR "doreza_add_pkgsig(${name}): CONFIG is required")
  endif()
  set(sources "${DOREZA_PKGSIG_DIR}/package_is_release.cpp")
  set(libraries doreza_xar)
  if(NOT ARG_RELEASE_ONLY)
    set(embedded "${CMAKE_CURRENT_BINARY_DIR}/${name}_trusted_roots.cpp")
    add_custom_command(OUTPUT "${embedded}"
      COMMAND "${CMAKE_COMMAND}" "-DIN=${ARG_ROOTS}" "-DOUT=${embedded}"
              -P "${PROJECT_SOURCE_DIR}/cmake/DorezaEmbedRoots.cmake"
      DEPENDS "${PROJECT_SOURCE_DIR}/cmake/DorezaEmbedRoots.cmake" ${ARG_ROOTS}
      COMMENT "Compiling the trusted roots of ${name} in"
      VERBATIM)
    list(APPEND sources "${DOREZA_PKGSIG_DIR}/signed_by_orvo.cpp"
         "${embedded}")
    list(APPEND libraries doreza_pkg_trust)
  endif()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name}
    PUBLIC doreza_platform_headers
    PRIVATE ${ARG_CONFIG} ${libraries})
endfunction()
