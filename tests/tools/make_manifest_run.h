// Runs the make-manifest program under test and builds the packages it is
// run on, in a folder of its own that goes when the test process ends.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/pkgsig/test_xar.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace make_manifest_test {

inline constexpr char kIdentifier[] = "example.orvo.doreza";
inline constexpr char kUrl[] = "https://orvo.example/files/Doreza-1.3.0.pkg";

// A path in this test process's own scratch folder.
inline std::string Scratch(const std::string& name) {
  static const testsupport::TempDir dir("doreza-make-manifest");
  return dir / name;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline testsupport::ProgramResult RunMakeManifest(
    const std::vector<std::string>& args) {
  std::vector<std::string> argv{MAKE_MANIFEST};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::RunProgram(argv);
}

// The maker's signing identity under the root the tool trusts.
inline const testxar::Identity& MakerRoot() {
  static const testxar::Identity root = testxar::BuiltRoot(TOOLS_TEST_ROOT);
  return root;
}

inline const testxar::Identity& MakerSigner() {
  static const testxar::Identity signer =
      testxar::MakeIssued(MakerRoot(), TOOLS_TEST_SIGNER);
  return signer;
}

// A component package whose PackageInfo names `version`, signed by
// `signer` (none: unsigned); its path.
inline std::string WritePackage(const std::string& name,
                                const std::string& version,
                                const testxar::Identity* signer =
                                    &MakerSigner()) {
  testxar::PackageSpec spec;
  spec.files = {
      {"Doreza.pkg/PackageInfo", testxar::PackageInfoXml(kIdentifier, version)},
      {"Doreza.pkg/Payload", "payload of " + version}};
  spec.signer = signer;
  if (signer) spec.issuers = {&MakerRoot()};
  const std::string path = Scratch(name);
  EXPECT_TRUE(testxar::WriteBytes(path, testxar::BuildPackage(spec)));
  return path;
}

}  // namespace make_manifest_test
