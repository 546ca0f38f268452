// A signed package is the maker's, but not necessarily the release the
// manifest announced: a relabelled older package would pass the signature
// check. Its own metadata has to agree with the announced version.
#include "config/build_config.h"
#include "platform/pkgsig/library_lifetime.h"
#include "platform/pkgsig/release_metadata.h"
#include "platform/pkgsig/xar_reader.h"
#include "platform/platform.h"

namespace platform {

bool PackageIsRelease(const PackageFile& package, const std::string& version) {
  try {
    pkgsig::KeepLibrariesForDetachedThreads();
    pkgsig::FileSource source(package.Descriptor());
    if (!source.IsOpen()) return false;
    const auto archive = pkgsig::ReadSoundArchive(source);
    return archive &&
           pkgsig::MetadataNamesRelease(source, *archive,
                                        config::Build().pkgIdentifier, version);
  } catch (...) {
    return false;
  }
}

}  // namespace platform
