// The values a build of the plug-in is made for: the maker's web site, the
// identity that signs its installer packages, the extra CA trusted for
// HTTPS, the package identifier and the roots package signatures must chain
// to. The libraries read them here and define none of them: the module or
// program that links them brings the one definition of Build(). Shipped
// binaries link fixed_build_config.cpp, whose values are constants of the
// build; tests link a definition of their own that they can set.
#pragma once

#include <string_view>

namespace config {

struct BuildConfig {
  // Host name of the maker's web site, bare; every address of ours is
  // https://siteHost/...
  const char* siteHost;
  // Common name of the certificate that must sign installer packages.
  const char* installerSigner;
  // Extra CA file trusted for HTTPS besides the system's store ("": none).
  const char* tlsCaFile;
  // Identifier an update package must carry when its metadata names one.
  const char* pkgIdentifier;
  // Roots (and revocation lists) installer-package signatures must chain
  // to, as PEM text ("": nothing verifies).
  std::string_view trustedRootsPem;
};

// Valid for the life of the process.
const BuildConfig& Build();

}  // namespace config
