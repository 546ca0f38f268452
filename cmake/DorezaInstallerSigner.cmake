# The installer signing identity as Apple issues it: a Developer ID Installer
# certificate's common name always ends in the team id in parentheses,
# "Developer ID Installer: Name (ABCDE12345)". The plug-in compares the name
# exactly, so a name without it would refuse every genuine update.
include_guard(GLOBAL)

# Sets `out_var` to TRUE when `signer` ends in " (TEAMID)", TEAMID being ten
# capital letters or digits after at least one character of name.
function(doreza_signer_has_team_id signer out_var)
  if(signer MATCHES "^.+ \\([A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9]\\)$")
    set(${out_var} TRUE PARENT_SCOPE)
  else()
    set(${out_var} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Stops the configuration when `signer` lacks the team id.
function(doreza_require_signer_team_id signer)
  doreza_signer_has_team_id("${signer}" has_team_id)
  if(NOT has_team_id)
    message(FATAL_ERROR
      "DOREZA_INSTALLER_SIGNER is \"${signer}\": give the certificate's full "
      "common name with the team id Apple appends, as in "
      "\"Developer ID Installer: Name (ABCDE12345)\".")
  endif()
endfunction()
