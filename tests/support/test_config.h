// The build's values (config/build_config.h) as tests set them: test
// programs link doreza_test_config in place of the shipped definition, and
// every library in the process reads what the test chose.
#pragma once

#include <string>

namespace testconfig {

// What a test process starts with, fixed here so that expectations come
// from the tests and not from the build's cache.
struct Values {
  std::string siteHost = "orvo.example";
  std::string installerSigner = "Developer ID Installer: Orvo";
  std::string tlsCaFile;
  std::string pkgIdentifier = "example.orvo.doreza";
  std::string trustedRootsPem;
};

// config::Build() returns `values` from now on. Values set earlier stay
// valid: a detached thread of the updater may still read them.
void Use(const Values& values);

// The text of the file at `path` (roots a build rule wrote); empty when it
// cannot be read.
std::string FileText(const std::string& path);

// Bytes that every program linking this definition holds, and that no
// binary that ships may hold (tests/config).
inline constexpr char kSeamMarker[] =
    "doreza test build values: settable at run time";

}  // namespace testconfig
