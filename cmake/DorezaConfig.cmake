# doreza_add_version_header(NAME)
# Makes an INTERFACE target NAME whose include path holds "doreza_version.h"
# with the project's version.
function(doreza_add_version_header name)
  set(dir "${CMAKE_BINARY_DIR}/generated/${name}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/doreza_version.h.in"
                 "${dir}/doreza_version.h" @ONLY)
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE "${dir}")
endfunction()

# doreza_add_fixed_config(NAME SITE_HOST h INSTALLER_SIGNER s TLS_CA_FILE f
#                         PKG_IDENTIFIER id [ROOTS pem_file])
# Makes the OBJECT library NAME: config::Build() (config/build_config.h)
# returning these values as constants, with the certificates and revocation
# lists of ROOTS compiled in (none given: nothing verifies). ROOTS may be a
# file another rule of the calling folder makes; the object is rebuilt when
# it changes. Libraries never link NAME: the module or program does, once.
# Being an object library, it cannot quietly give way to another definition
# linked beside it: the link fails with two. NAME_values is an INTERFACE
# target whose include path holds "build_values.h" with the values as
# constants, for tests that check a module against them.
function(doreza_add_fixed_config name)
  cmake_parse_arguments(ARG ""
    "SITE_HOST;INSTALLER_SIGNER;TLS_CA_FILE;PKG_IDENTIFIER;ROOTS" "" ${ARGN})
  set(DOREZA_CFG_SITE_HOST "${ARG_SITE_HOST}")
  set(DOREZA_CFG_INSTALLER_SIGNER "${ARG_INSTALLER_SIGNER}")
  set(DOREZA_CFG_TLS_CA_FILE "${ARG_TLS_CA_FILE}")
  set(DOREZA_CFG_PKG_IDENTIFIER "${ARG_PKG_IDENTIFIER}")
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/build_values.h.in"
                 "${dir}/build_values.h" @ONLY)
  set(roots "${dir}/trusted_roots_pem.h")
  add_custom_command(OUTPUT "${roots}"
    COMMAND "${CMAKE_COMMAND}" "-DIN=${ARG_ROOTS}" "-DOUT=${roots}"
            -P "${PROJECT_SOURCE_DIR}/cmake/DorezaEmbedRoots.cmake"
    DEPENDS "${PROJECT_SOURCE_DIR}/cmake/DorezaEmbedRoots.cmake" ${ARG_ROOTS}
    COMMENT "Compiling the trusted roots of ${name} in"
    VERBATIM)
  add_library(${name} OBJECT
    "${PROJECT_SOURCE_DIR}/config/fixed_build_config.cpp" "${roots}")
  target_include_directories(${name} PRIVATE "${dir}")
  target_link_libraries(${name} PUBLIC doreza_config_headers)
  add_library(${name}_values INTERFACE)
  target_include_directories(${name}_values INTERFACE "${dir}")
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
