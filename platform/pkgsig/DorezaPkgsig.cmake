# doreza_add_pkgsig(NAME CONFIG config_target [RELEASE_ONLY])
# Makes the STATIC library NAME with platform::SignedByOrvo and
# platform::PackageIsRelease built against CONFIG's build_config.h (its
# kInstallerSigner, kPkgCaFile and kPkgIdentifier). Tests make one against a
# configuration whose kPkgCaFile names a test root. RELEASE_ONLY leaves out
# SignedByOrvo, for macOS, where the system checks signatures.
include_guard(GLOBAL)
set(DOREZA_PKGSIG_DIR "${CMAKE_CURRENT_LIST_DIR}" CACHE INTERNAL "")

function(doreza_add_pkgsig name)
  cmake_parse_arguments(ARG "RELEASE_ONLY" "CONFIG" "" ${ARGN})
  if(NOT ARG_CONFIG)
    message(FATAL_ERROR "doreza_add_pkgsig(${name}): CONFIG is required")
  endif()
  set(sources "${DOREZA_PKGSIG_DIR}/package_is_release.cpp")
  set(libraries doreza_xar)
  if(NOT ARG_RELEASE_ONLY)
    list(APPEND sources "${DOREZA_PKGSIG_DIR}/signed_by_orvo.cpp")
    list(APPEND libraries doreza_pkg_trust)
  endif()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name}
    PUBLIC doreza_platform_headers
    PRIVATE ${ARG_CONFIG} ${libraries})
endfunction()
