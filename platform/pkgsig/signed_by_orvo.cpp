// The portable signature check: our own reading of the archive, then the
// trust decision against the roots and signer this build was made with.
#include "build_config.h"
#include "platform/pkgsig/package_signature.h"
#include "platform/pkgsig/xar_reader.h"
#include "platform/platform.h"

namespace platform {

bool SignedByOrvo(const std::string& path) {
  try {
    // With no roots configured nothing can be trusted.
    if (kPkgCaFile[0] == '\0') return false;
    pkgsig::FileSource source(path);
    if (!source.IsOpen()) return false;
    const auto archive = pkgsig::ReadArchive(source);
    return archive &&
           pkgsig::SignaturesVerify(*archive, kPkgCaFile, kInstallerSigner);
  } catch (...) {
    return false;
  }
}

}  // namespace platform
