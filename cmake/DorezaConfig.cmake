# doreza_add_config(NAME SITE_HOST h INSTALLER_SIGNER s TLS_CA_FILE f
#                   PKG_IDENTIFIER id)
# Makes an INTERFACE target NAME whose include path holds "build_config.h"
# with these values, and "doreza_version.h" with the project's version.
# Tests that need another site (a loopback server) make a second
# configuration and build the code that reads it against that one.
function(doreza_add_config name)
  cmake_parse_arguments(ARG ""
    "SITE_HOST;INSTALLER_SIGNER;TLS_CA_FILE;PKG_IDENTIFIER" "" ${ARGN})
  set(DOREZA_CFG_SITE_HOST "${ARG_SITE_HOST}")
  set(DOREZA_CFG_INSTALLER_SIGNER "${ARG_INSTALLER_SIGNER}")
  set(DOREZA_CFG_TLS_CA_FILE "${ARG_TLS_CA_FILE}")
  set(DOREZA_CFG_PKG_IDENTIFIER "${ARG_PKG_IDENTIFIER}")
  set(dir "${CMAKE_BINARY_DIR}/generated/${name}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/build_config.h.in"
                 "${dir}/build_config.h" @ONLY)
  configure_file("${PROJECT_SOURCE_DIR}/cmake/doreza_version.h.in"
                 "${dir}/doreza_version.h" @ONLY)
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE "${dir}")
endfunction()

# doreza_version_word(OUT)
# The project's version packed as the hosts read it: build in bits 0-8,
# stage 9-10, patch 11-14, minor 15-18, major 19-21 and the major's high
# bits in 26-29.
function(doreza_version_word out)
  math(EXPR word "((${PROJECT_VERSION_MAJOR} >> 3) << 26) \
    | ((${PROJECT_VERSION_MAJOR} & 7) << 19) \
    | (${PROJECT_VERSION_MINOR} << 15) | (${PROJECT_VERSION_PATCH} << 11) \
    | (${DOREZA_VERSION_STAGE} << 9) | ${DOREZA_VERSION_BUILD}")
  set(${out} "${word}" PARENT_SCOPE)
endfunction()
