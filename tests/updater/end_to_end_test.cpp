// The updater over the real platform layer: a loopback HTTPS site serves the
// manifest and a signed test package; the desktop opener is a recording
// stand-in first on PATH. The updater's site is this server, on the port
// the system gave it; the process trusts the server's CA and the test
// package root.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/pkgsig/test_xar.h"
#include "tests/support/hex.h"
#include "tests/support/https_server.h"
#include "tests/support/test_config.h"
#include "tests/support/temp_dir.h"
#include "updater/updater.h"
#include "updater/updater_testing.h"

namespace {

using updater::Step;

// The signer and package identifier this process's updater expects.
constexpr char kInstallerSigner[] = INSTALLER_SIGNER;
constexpr char kPkgIdentifier[] = "example.orvo.doreza";

// Writes a NUL byte after every argument, so spaces or newlines inside a path cannot blur where
// one argument ends. The target path comes from the environment that SetUp prepares.
constexpr char kRecordingOpener[] = R"(#!/bin/sh
printf '%s\0' "$@" > "$OPENER_RECORD"
exit 0
)";

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A package as the maker's release pipeline would sign it.
std::string Package(const std::string& signerName, const std::string& version) {
  // Whatever signerName is, the signer is issued by the same root that SetUpTestSuite configures.
  // A package with another name therefore differs in the signer's name, not in its chain.
  const testxar::Identity root = testxar::BuiltRoot(PKG_TEST_ROOT);
  const testxar::Identity signer = testxar::MakeIssued(root, signerName);
  testxar::PackageSpec spec;
  spec.files = {
      {"Distribution", testxar::DistributionXml(kPkgIdentifier, version)},
      {"Doreza.pkg/PackageInfo",
       testxar::PackageInfoXml(kPkgIdentifier, version)},
      {"Doreza.pkg/Payload", "DOREZA-" + version + "-PAYLOAD", false},
  };
  // The spec holds pointers to the two local identities, so the package has to be built before
  // this function returns.
  spec.signer = &signer;
  spec.issuers = {&root};
  return testxar::BuildPackage(spec);
}

// Tests set what the server answers, draw the header to run the check, start the update and then
// look at the updater's state, its folders and the opener's record. The server lasts for a whole
// suite, while folders and environment are made anew for each test.
class EndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testhttps::HttpsServer::Options options;
    options.caFile = TLS_CA_FILE;
    server_ = new testhttps::HttpsServer(options);
    // Leaves the updater unconfigured if the server did not start; SetUp's first assertion then
    // fails each test.
    if (!server_->Ok()) return;
    testconfig::Values values;
    // The host carries the port the system chose, so the configuration can be filled in only once
    // the server is up.
    values.siteHost = server_->Host();
    values.installerSigner = kInstallerSigner;
    values.tlsCaFile = TLS_CA_FILE;
    values.pkgIdentifier = kPkgIdentifier;
    values.trustedRootsPem = testconfig::FileText(PKG_TEST_ROOT);
    testconfig::Use(values);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(server_->Ok());
    // Threads from the test before must end first, or they could still change the updater's state
    // after the reset.
    ASSERT_TRUE(updater::test_hooks::WaitForThreads(std::chrono::seconds(30)));
    updater::test_hooks::Reset();

    root_ = std::make_unique<testsupport::TempDir>("doreza-updater-e2e");
    for (const char* sub : {"config", "runtime", "bin"}) {
      ASSERT_EQ(mkdir((*root_ / sub).c_str(), 0700), 0);
    }
    const std::string opener = *root_ / "bin/xdg-open";
    // The stream is a temporary, closed at the end of this statement. The script has to be
    // complete and no longer open for writing when it is run, as Linux refuses to execute a file
    // that is open for writing.
    std::ofstream(opener) << kRecordingOpener;
    ASSERT_EQ(chmod(opener.c_str(), 0700), 0);

    const char* path = getenv("PATH");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    savedPath_ = path ? path : "/usr/bin:/bin";
    setenv("PATH", (*root_ / "bin:" + savedPath_).c_str(), 1);
    setenv("OPENER_RECORD", (*root_ / "opened").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (*root_ / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (*root_ / "runtime").c_str(), 1);
  }

  void TearDown() override {
    // Threads must be done before PATH is restored and the folders are deleted under them. EXPECT
    // rather than ASSERT lets the cleanup go on after a timeout.
    EXPECT_TRUE(updater::test_hooks::WaitForThreads(std::chrono::seconds(30)));
    setenv("PATH", savedPath_.c_str(), 1);
    root_.reset();
  }

  std::string SettingsText() const {
    return ReadFile(*root_ / "config/Orvo/Doreza/settings.txt");
  }
  std::string DownloadedPath() const {
    return *root_ / "runtime/Orvo/Doreza-1.3.0.pkg";
  }
  std::string PackageUrl() const {
    return server_->Url("/files/Doreza-1.3.0.pkg");
  }
  bool Opened() const { return std::filesystem::exists(*root_ / "opened"); }
  // What the download folder holds besides the download's own name.
  std::vector<std::string> DownloadFolder() const {
    std::vector<std::string> names;
    // Lists files and folders alike by bare name. The iterator throws if the folder does not
    // exist, so the update must have got far enough to create it.
    for (const auto& entry :
         std::filesystem::directory_iterator(*root_ / "runtime/Orvo")) {
      names.push_back(entry.path().filename());
    }
    return names;
  }
  // The installer is handed the package's private copy, never the name
  // it was downloaded to: that one is gone.
  void ExpectOpenedCopyOf(const std::string& package) {
    const std::vector<std::string> opened = OpenedArgs();
    ASSERT_EQ(opened.size(), 1u);
    const std::filesystem::path copy(opened[0]);
    EXPECT_EQ(copy.filename(), "Doreza-1.3.0.pkg");
    // The copy lies one folder deeper than the download did, as
    // runtime/Orvo/<folder>/Doreza-1.3.0.pkg, so two steps up lead to the download folder.
    EXPECT_EQ(copy.parent_path().parent_path(),
              std::filesystem::path(*root_ / "runtime/Orvo"));
    EXPECT_EQ(ReadFile(opened[0]), package);
    EXPECT_FALSE(std::filesystem::exists(DownloadedPath()));
  }
  std::vector<std::string> OpenedArgs() const {
    std::ifstream in(*root_ / "opened", std::ios::binary);
    std::vector<std::string> args;
    // Since each argument ends in a NUL, the bytes "a\0b\0" give {"a", "b"} with no empty entry at
    // the end.
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    return args;
  }

  // The digest is inserted as given, so a test can announce one that does not match the package.
  void ServeManifest(const std::string& sha) {
    server_->Respond("/updates/doreza.json", 200,
                     R"({"mac_version": "1.3.0", "mac_url": ")" +
                         PackageUrl() + R"(", "mac_sha256": ")" + sha +
                         R"(", "version": "1.3.0"})");
  }

  // The first draw of the header and the background check it starts.
  void FirstDraw() {
    updater::OnHeaderShown();
    ASSERT_TRUE(updater::test_hooks::WaitForThreads(std::chrono::seconds(30)));
  }

  void Install() {
    FirstDraw();
    // A failed assertion leaves only this helper; the calling test goes on to its own checks.
    ASSERT_EQ(updater::Current().step, Step::UpdateAvailable);
    updater::StartUpdate();
    ASSERT_TRUE(updater::test_hooks::WaitForThreads(std::chrono::seconds(60)));
  }

  // Rejected inherits this pointer too. The setup and teardown run once per suite, so the server
  // is deleted and made again between the two.
  static testhttps::HttpsServer* server_;
  std::unique_ptr<testsupport::TempDir> root_;
  std::string savedPath_;
};

testhttps::HttpsServer* EndToEnd::server_ = nullptr;

TEST_F(EndToEnd, FirstDrawRecordsNewerVersion) {
  // Any 64 hex digits will do here, since nothing is downloaded and compared.
  const std::string sha(64, 'a');
  ServeManifest(sha);
  FirstDraw();

  const std::string text = SettingsText();
  EXPECT_NE(text.find("latest=1.3.0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("latest_url=" + PackageUrl() + "\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("latest_sha256=" + sha + "\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("last_check="), std::string::npos) << text;
  EXPECT_NE(text.find("seen=1.2.0\n"), std::string::npos) << text;

  const updater::State state = updater::Current();
  EXPECT_EQ(state.step, Step::UpdateAvailable);
  EXPECT_EQ(state.version, "1.3.0");
  EXPECT_EQ(state.link, PackageUrl());

  const auto requests = server_->Requests();
  ASSERT_FALSE(requests.empty());
  // The manifest is the last thing asked for: a check alone does not fetch the package.
  EXPECT_EQ(requests.back().path, "/updates/doreza.json");
  EXPECT_EQ(requests.back().Header("User-Agent"), "Orvo");
}

TEST_F(EndToEnd, SignedPackageIsCheckedAndOpened) {
  const std::string package = Package(kInstallerSigner, "1.3.0");
  server_->Respond("/files/Doreza-1.3.0.pkg", 200, package);
  ServeManifest(testsupport::Sha256Hex(package));
  Install();

  const updater::State state = updater::Current();
  EXPECT_EQ(state.step, Step::RestartToLoad);
  EXPECT_EQ(state.version, "1.3.0");
  ExpectOpenedCopyOf(package);
}

// Each case spoils one property and keeps the others good, so the refusal can be put down to that
// property.
struct RejectCase {
  const char* name;
  std::string signer;   // empty: the build's own signer
  std::string version;  // what the package's metadata says
  bool wrongDigest;
};

// Found by argument-dependent lookup, so it must stay in the same namespace as RejectCase. Without
// it gtest would print the raw bytes of the struct.
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class Rejected : public EndToEnd,
                 public ::testing::WithParamInterface<RejectCase> {};

TEST_P(Rejected, RemovedUnopened) {
  const RejectCase& c = GetParam();
  const std::string package =
      Package(c.signer.empty() ? std::string(kInstallerSigner) : c.signer,
              c.version);
  server_->Respond("/files/Doreza-1.3.0.pkg", 200, package);
  ServeManifest(c.wrongDigest ? std::string(64, 'a')
                              : testsupport::Sha256Hex(package));
  Install();

  EXPECT_EQ(updater::Current().step, Step::Failed);
  // Empty means that neither the download nor the folder of its private copy was left behind.
  EXPECT_EQ(DownloadFolder(), std::vector<std::string>{});
  EXPECT_FALSE(Opened());
}

// With an empty prefix the names read Rejected.RemovedUnopened/WrongDigest. In
// OlderReleaseRelabelled the manifest says 1.3.0 and its digest matches, but the package's own
// metadata says 1.1.0.
INSTANTIATE_TEST_SUITE_P(
    , Rejected,
    ::testing::Values(
        RejectCase{"WrongDigest", "", "1.3.0", true},
        RejectCase{"OtherSigner", "Developer ID Installer: Someone Else", "1.3.0",
                   false},
        RejectCase{"OlderReleaseRelabelled", "", "1.1.0", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndToEnd, RetryAfterFailureDownloadsAgain) {
  const std::string package = Package(kInstallerSigner, "1.3.0");
  server_->Respond("/files/Doreza-1.3.0.pkg", 404, "gone");
  ServeManifest(testsupport::Sha256Hex(package));
  Install();
  ASSERT_EQ(updater::Current().step, Step::Failed);
  EXPECT_FALSE(std::filesystem::exists(DownloadedPath()));

  // Replaces the 404 answer for the same path. The header is not drawn again, so the retry works
  // from the offer that the first check found.
  server_->Respond("/files/Doreza-1.3.0.pkg", 200, package);
  updater::StartUpdate();
  ASSERT_TRUE(updater::test_hooks::WaitForThreads(std::chrono::seconds(60)));
  EXPECT_EQ(updater::Current().step, Step::RestartToLoad);
  ExpectOpenedCopyOf(package);
}

}  // namespace
