// The portable signature check: our own reading of the archive, then the
// trust decision against the roots compiled into this build and its signer,
// and only then the data behind the signed table of contents.
#include <ctime>

#include "config/build_config.h"
#include "platform/pkgsig/library_lifetime.h"
#include "platform/pkgsig/package_signature.h"
#include "platform/pkgsig/xar_reader.h"
#include "platform/platform.h"

namespace platform {

bool SignedByOrvo(const PackageFile& package) {
  try {
    pkgsig::KeepLibrariesForDetachedThreads();
    const config::BuildConfig& build = config::Build();
    // With no roots compiled in nothing can be trusted.
    const auto trust = pkgsig::ReadTrustBundle(build.trustedRootsPem);
    if (!trust) return false;
    pkgsig::FileSource source(package.Descriptor());
    if (!source.IsOpen()) return false;
    const auto archive = pkgsig::ReadArchive(source);
    return archive &&
           pkgsig::SignaturesVerify(*archive, *trust, build.installerSigner,
                                    std::time(nullptr)) &&
           pkgsig::ChecksumsMatch(source, *archive);
  } catch (...) {
    return false;
  }
}

}  // namespace platform
