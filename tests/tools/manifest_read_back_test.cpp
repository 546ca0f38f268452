// What make-manifest writes, served to the updater as its manifest: the
// updater must announce the version and then download, check and open the
// package at the address, with the digest, that the tool wrote.
#include <filesystem>

#include "tests/support/hex.h"
#include "tests/tools/make_manifest_run.h"
#include "tests/updater/updater_fixture.h"

namespace make_manifest_test {
namespace {

class ManifestReadBack : public updater_test::UpdaterTest {};

TEST_F(ManifestReadBack, UpdaterInstallsThePackage) {
  const std::string package = WritePackage("read_back.pkg", "1.3.0-rc2");
  const testsupport::ProgramResult run =
      RunMakeManifest({package, "--version", "1.3.0-rc2", "--url", kUrl});
  ASSERT_EQ(run.status, 0) << run.err;
  ServeManifest(run.out);

  FirstDraw();  // no settings yet: the first draw checks the manifest
  updater::State state = updater::Current();
  EXPECT_EQ(state.step, updater::Step::UpdateAvailable);
  EXPECT_EQ(state.version, "1.3.0-rc2");

  // The downloaded file is the package itself: its digest is what the
  // platform will report.
  const std::string digest = testsupport::Sha256Hex(ReadFile(package));
  fake_platform::Set([&](fake_platform::Results& r) { r.sha256 = digest; });
  updater::StartUpdate();
  ASSERT_TRUE(updater::test_hooks::WaitForThreads(std::chrono::seconds(5)));
  state = updater::Current();
  EXPECT_EQ(state.step, updater::Step::RestartToLoad);
  const auto downloads = fake_platform::ArgsOf("Download");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0][0], kUrl);
  const auto releases = fake_platform::ArgsOf("PackageIsRelease");
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_EQ(releases[0][1], "1.3.0-rc2");
  EXPECT_EQ(fake_platform::CountCalls("RunInstaller"), 1);
}

}  // namespace
}  // namespace make_manifest_test
