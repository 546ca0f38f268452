# doreza_add_config(NAME SITE_HOST h INSTALLER_SIGNER s TLS_CA_FILE f
#                   PKG_CA_FILE f PKG_IDENTIFIER id)
# Makes an INTERFACE target NAME whose include path holds "build_config.h"
# with these values. Tests that need another site (a loopback server) make a
# second configuration and build the code that reads it against that one.
function(doreza_add_config name)
  cmake_parse_arguments(ARG ""
    "SITE_HOST;INSTALLER_SIGNER;TLS_CA_FILE;PKG_CA_FILE;PKG_IDENTIFIER" "" ${ARGN})
  set(DOREZA_CFG_SITE_HOST "${ARG_SITE_HOST}")
  set(DOREZA_CFG_INSTALLER_SIGNER "${ARG_INSTALLER_SIGNER}")
  set(DOREZA_CFG_TLS_CA_FILE "${ARG_TLS_CA_FILE}")
  set(DOREZA_CFG_PKG_CA_FILE "${ARG_PKG_CA_FILE}")
  set(DOREZA_CFG_PKG_IDENTIFIER "${ARG_PKG_IDENTIFIER}")
  set(dir "${CMAKE_BINARY_DIR}/generated/${name}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/build_config.h.in"
                 "${dir}/build_config.h" @ONLY)
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE "${dir}")
endfunction()
