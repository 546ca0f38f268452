// Sets the values of test_build.h before the first test.
#include "tests/pkgsig/test_build.h"

#include <gtest/gtest.h>

#include "tests/support/test_config.h"

namespace {

// Fills testconfig from the header's constants and the root certificate's PEM text, handing the
// values over only once that text has proved non-empty.
class TestBuild : public ::testing::Environment {
 public:
  void SetUp() override {
    testconfig::Values values;
    values.installerSigner = kInstallerSigner;
    values.pkgIdentifier = kPkgIdentifier;
    values.trustedRootsPem = testconfig::FileText(PKG_TEST_ROOT);
    ASSERT_FALSE(values.trustedRootsPem.empty())
        << "cannot read " << PKG_TEST_ROOT;
    testconfig::Use(values);
  }
};

// GoogleTest takes ownership of the environment, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const kTestBuild =
    ::testing::AddGlobalTestEnvironment(new TestBuild);

}  // namespace
