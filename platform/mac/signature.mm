// Installer signatures on macOS: the system's own check (pkgutil), which
// knows the roots the system trusts, held to what a Developer ID package for
// distribution reports (the exact status, our signer's exact name, Apple's
// root at the end of the chain), then our own reading of the archive for
// what the signature does not cover.
#import <Foundation/Foundation.h>

#include <string>

#include "config/build_config.h"
#include "platform/mac/pkgutil_check.h"
#include "platform/pkgsig/xar_reader.h"
#include "platform/platform.h"

#if defined(__APPLE__) && !__has_feature(objc_arc)
#error "the macOS platform layer is built with automatic reference counting"
#endif

namespace platform {
namespace {

constexpr char kPkgutil[] = "/usr/sbin/pkgutil";

}  // namespace

bool SignedByOrvo(const PackageFile& package) {
  @autoreleasepool {
    try {
      // pkgutil reads the file by its path: the package's own, read-only
      // copy in a folder only this process writes.
      if (!package.IsOpen() ||
          !mac::PkgutilVouchesFor(kPkgutil, package.Path(),
                                  config::Build().installerSigner)) {
        return false;
      }
      // The signature covers the table of contents; every file's data must
      // still match the checksum it gives.
      pkgsig::FileSource source(package.Descriptor());
      return source.IsOpen() && pkgsig::ReadSoundArchive(source).has_value();
    } catch (...) {
      return false;
    }
  }
}

}  // namespace platform
