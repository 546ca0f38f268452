// The shipped definition: every value is a constant of this build, written
// into build_values.h and trusted_roots_pem.h when it was configured, so
// nothing in the process can change it and nothing reads it from the
// environment or a file.
#include "build_values.h"
#include "config/build_config.h"
#include "trusted_roots_pem.h"

namespace config {
namespace {

constexpr BuildConfig kFixed{kSiteHost,
                             kInstallerSigner,
                             kTlsCaFile,
                             kPkgIdentifier,
                             {kTrustedRootsPem, sizeof kTrustedRootsPem - 1}};

}  // namespace

const BuildConfig& Build() { return kFixed; }

}  // namespace config
