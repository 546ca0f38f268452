// The shipped values on Linux name no roots for installer signatures: then
// nothing verifies, however well signed.
#include <gtest/gtest.h>

#include "config/build_config.h"
#include "platform/platform.h"
#include "tests/pkgsig/test_xar.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(SignedByOrvoWithoutRoots, NothingVerifies) {
  if (!config::Build().trustedRootsPem.empty()) {
    GTEST_SKIP() << "this build has roots compiled in";
  }
  const testxar::Identity root = testxar::MakeRoot("Orvo Test Root");
  const testxar::Identity signer =
      testxar::MakeIssued(root, config::Build().installerSigner);
  testxar::PackageSpec spec;
  spec.files = {{"Doreza.pkg/Payload", "payload"}};
  spec.signer = &signer;
  spec.issuers = {&root};
  const testsupport::TempDir dir;
  const std::string path = dir / "default_config.pkg";
  ASSERT_TRUE(testxar::WriteBytes(path, testxar::BuildPackage(spec)));
  EXPECT_FALSE(platform::SignedByOrvo(testxar::Opened(path)));
}

}  // namespace
