// StartUpdate's gates and the worker's order of checks.
#include <future>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/updater/updater_fixture.h"

namespace updater_test {
namespace {

using updater::Step;
using Names = std::vector<std::string>;
using Args = std::vector<Names>;

// The full order of a good run, used both as the expected result and as the filter in WorkerCalls.
// DiscardPackage is left out because a good run does not make that call.
const Names kWorkerCalls = {"DownloadDir",  "Download",     "TakeDownload",
                            "Sha256File",   "SignedByOrvo", "PackageIsRelease",
                            "RunInstaller"};
// The calls of a worker that got the package and refused it at `last`.
Names RefusedAt(const std::string& last) {
  // RefusedAt("Sha256File") gives DownloadDir, Download, TakeDownload, Sha256File, DiscardPackage.
  // Cases that fail before the package is taken have nothing to discard and spell out their calls
  // instead.
  Names calls;
  for (const std::string& name : kWorkerCalls) {
    calls.push_back(name);
    if (name == last) break;
  }
  calls.push_back("DiscardPackage");
  return calls;
}

// The calls the worker made, in order (the log also holds HttpGet and
// SettingsDir from the first draw).
Names WorkerCalls() {
  Names names;
  // Keeps the log's order and its repeats, so a step that ran twice or out of turn makes the
  // comparison fail.
  for (const std::string& name : fake_platform::CallNames()) {
    for (const std::string& worker : kWorkerCalls) {
      if (name == worker) names.push_back(name);
    }
    if (name == "DiscardPackage") names.push_back(name);
  }
  return names;
}

std::string Known(const std::string& latest, const std::string& url,
                  const std::string& sha) {
  // The text of a settings file in which an earlier check, stamped with the present time, already
  // found the given version.
  return "last_check=" + std::to_string(Now()) + "\nlatest=" + latest +
         "\nlatest_sha256=" + sha + "\nlatest_url=" + url + "\nseen=1.2.0\n";
}

// Tests plant an offer through the settings file, start the update, wait for the worker and
// compare the fake platform's log with the expected calls.
class InstallTest : public UpdaterTest {
 protected:
  void Offer(const std::string& latest, const std::string& url,
             const std::string& sha) {
    // The settings have to be on disk before the first draw, which reads the offer from them.
    WriteSettings(Known(latest, url, sha));
    FirstDraw();
    // The platform reports kDigest whatever digest was offered. Tests that want another answer
    // must change it after Offer.
    fake_platform::Set([](fake_platform::Results& r) { r.sha256 = kDigest; });
  }
  void OfferGoodPackage() { Offer("1.3.0", kPackageUrl, kDigest); }

  void FinishUpdate() {
    ASSERT_TRUE(updater::test_hooks::WaitForThreads(std::chrono::seconds(5)));
  }

  std::string PackagePath() const {
    return dir_ + "/downloads/Doreza-1.3.0.pkg";
  }
  // Where TakeDownload put it: what every check and the installer get.
  std::string TakenPath() const {
    return dir_ + "/downloads/" + fake_platform::kTakenFolder +
           "/Doreza-1.3.0.pkg";
  }
};

TEST_F(InstallTest, GoodPackageIsCheckedAndOpened) {
  OfferGoodPackage();
  updater::StartUpdate();
  FinishUpdate();
  const updater::State state = updater::Current();
  EXPECT_EQ(state.step, Step::RestartToLoad);
  EXPECT_EQ(state.version, "1.3.0");
  EXPECT_EQ(state.link, kDownloadPage);
  EXPECT_EQ(WorkerCalls(), kWorkerCalls);
  const Args taken = {{TakenPath()}};
  EXPECT_EQ(fake_platform::ArgsOf("Download"),
            (Args{{kPackageUrl, PackagePath(), "536870912"}}));
  EXPECT_EQ(fake_platform::ArgsOf("TakeDownload"), (Args{{PackagePath()}}));
  // The digest, the signature, the release check and the installer must all get the taken path,
  // not the path that was downloaded to.
  EXPECT_EQ(fake_platform::ArgsOf("Sha256File"), taken);
  EXPECT_EQ(fake_platform::ArgsOf("SignedByOrvo"), taken);
  EXPECT_EQ(fake_platform::ArgsOf("PackageIsRelease"),
            (Args{{TakenPath(), "1.3.0"}}));
  EXPECT_EQ(fake_platform::ArgsOf("RunInstaller"), taken);
  EXPECT_EQ(fake_platform::CountCalls("DiscardPackage"), 0);
  EXPECT_EQ(fake_platform::CountCalls("OpenUrl"), 0);
}

// --- The worker stops at the first check that fails ----------------------

struct WorkerCase {
  const char* name;
  // Applied on top of an offer that would succeed, so it names only what goes wrong.
  std::function<void(fake_platform::Results&)> results;
  Step step;
  Names calls;
};

void PrintTo(const WorkerCase& c, std::ostream* os) { *os << c.name; }

class WorkerOrder : public InstallTest,
                    public ::testing::WithParamInterface<WorkerCase> {};

TEST_P(WorkerOrder, ChecksInOrder) {
  OfferGoodPackage();
  // Has to follow the offer, which sets the digest itself and would overwrite a case's sha256.
  fake_platform::Set(GetParam().results);
  updater::StartUpdate();
  FinishUpdate();
  EXPECT_EQ(updater::Current().step, GetParam().step);
  EXPECT_EQ(WorkerCalls(), GetParam().calls);
}

// The expected calls end at the failing step, which shows that no later check and no installer
// ran. An installer that refuses also leads to DiscardPackage.
INSTANTIATE_TEST_SUITE_P(
    , WorkerOrder,
    ::testing::Values(
        WorkerCase{"NoDownloadFolder",
                   [](auto& r) { r.downloadDir.clear(); }, Step::Failed,
                   {"DownloadDir"}},
        WorkerCase{"DownloadFails", [](auto& r) { r.downloadOk = false; },
                   Step::Failed, {"DownloadDir", "Download"}},
        WorkerCase{"NotTaken", [](auto& r) { r.takeDownloadOk = false; },
                   Step::Failed, {"DownloadDir", "Download", "TakeDownload"}},
        WorkerCase{"DigestDiffers",
                   [](auto& r) { r.sha256 = std::string(64, '0'); },
                   Step::Failed, RefusedAt("Sha256File")},
        WorkerCase{"DigestUnreadable", [](auto& r) { r.sha256.clear(); },
                   Step::Failed, RefusedAt("Sha256File")},
        WorkerCase{"DigestUppercase",
                   [](auto& r) {
                     r.sha256 = kDigest;
                     // The same digest in capitals is refused as well: the comparison is exact and
                     // does not fold case.
                     for (char& c : r.sha256) c = static_cast<char>(toupper(c));
                   },
                   Step::Failed, RefusedAt("Sha256File")},
        WorkerCase{"NotSigned", [](auto& r) { r.signedByOrvo = false; },
                   Step::Failed, RefusedAt("SignedByOrvo")},
        WorkerCase{"OlderReleaseRelabelled",
                   [](auto& r) { r.packageIsRelease = false; }, Step::Failed,
                   RefusedAt("PackageIsRelease")},
        WorkerCase{"InstallerRefused",
                   [](auto& r) { r.runInstallerOk = false; }, Step::Failed,
                   RefusedAt("RunInstaller")}),
    [](const auto& info) { return std::string(info.param.name); });

// --- What StartUpdate accepts ---------------------------------------------

enum class Outcome { Worker, DownloadPage, Nothing };

// The first three values go into the settings file as they are; the outcome says what StartUpdate
// must make of them.
struct GateCase {
  const char* name;
  std::string latest;
  std::string url;
  std::string sha;
  Outcome outcome;
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class StartGates : public InstallTest,
                   public ::testing::WithParamInterface<GateCase> {};

TEST_P(StartGates, OnlyOurPackage) {
  const GateCase& c = GetParam();
  Offer(c.latest, c.url, c.sha);
  updater::StartUpdate();
  FinishUpdate();
  const int pages = fake_platform::CountCalls("OpenUrl");
  // A newer version with an acceptable address and digest starts the worker. A newer version with
  // either one unacceptable opens the download page and stays on offer. A version that is not
  // newer does nothing at all.
  switch (c.outcome) {
    case Outcome::Worker:
      EXPECT_EQ(pages, 0);
      EXPECT_EQ(fake_platform::CountCalls("Download"), 1);
      EXPECT_EQ(updater::Current().step, Step::RestartToLoad);
      break;
    case Outcome::DownloadPage:
      EXPECT_EQ(fake_platform::ArgsOf("OpenUrl"), (Args{{kDownloadPage}}));
      // DownloadDir is the worker's first platform call, so a count of zero shows that no worker
      // got going.
      EXPECT_EQ(fake_platform::CountCalls("DownloadDir"), 0);
      EXPECT_EQ(updater::Current().step, Step::UpdateAvailable);
      break;
    case Outcome::Nothing:
      EXPECT_EQ(pages, 0);
      EXPECT_EQ(fake_platform::CountCalls("DownloadDir"), 0);
      EXPECT_EQ(updater::Current().step, Step::None);
      break;
  }
}

// Has the right length and only hex digits, so letter case is the one thing left to refuse.
const std::string kUpperDigest =
    "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";

// The running version is 1.2.0. "1.2.0-rc1" counts as equal to it because the suffix is not
// compared, and 1.1.9 is older. Digest63 drops the first digit and Digest65 adds one, so both miss
// the required length of 64 by one.
INSTANTIATE_TEST_SUITE_P(
    , StartGates,
    ::testing::Values(
        GateCase{"Good", "1.3.0", kPackageUrl, kDigest, Outcome::Worker},
        GateCase{"UppercaseExtension", "1.3.0",
                 "https://orvo.example/files/Doreza-1.3.0.PKG", kDigest,
                 Outcome::DownloadPage},
        GateCase{"UppercaseDigest", "1.3.0", kPackageUrl, kUpperDigest,
                 Outcome::DownloadPage},
        GateCase{"Digest63", "1.3.0", kPackageUrl,
                 std::string(kDigest).substr(1), Outcome::DownloadPage},
        GateCase{"Digest65", "1.3.0", kPackageUrl, std::string(kDigest) + "0",
                 Outcome::DownloadPage},
        GateCase{"DigestNotHex", "1.3.0", kPackageUrl,
                 "g" + std::string(kDigest).substr(1), Outcome::DownloadPage},
        GateCase{"NoDigest", "1.3.0", kPackageUrl, "", Outcome::DownloadPage},
        GateCase{"DownloadPageAsUrl", "1.3.0", kDownloadPage, kDigest,
                 Outcome::DownloadPage},
        GateCase{"CrlfUrl", "1.3.0", std::string(kPackageUrl) + "\r", kDigest,
                 Outcome::DownloadPage},
        GateCase{"Equal", "1.2.0", kPackageUrl, kDigest, Outcome::Nothing},
        GateCase{"EqualWithSuffix", "1.2.0-rc1", kPackageUrl, kDigest,
                 Outcome::Nothing},
        GateCase{"Older", "1.1.9", kPackageUrl, kDigest, Outcome::Nothing},
        GateCase{"Unparsable", "soon", kPackageUrl, kDigest, Outcome::Nothing},
        GateCase{"Missing", "", kPackageUrl, kDigest, Outcome::Nothing}),
    [](const auto& info) { return std::string(info.param.name); });

// These addresses pass StartUpdate's gates, so no page is opened, but the worker gives up on the
// file name before it downloads anything.
TEST_F(InstallTest, FileNameWithColonFailsEarly) {
  for (const char* url : {"https://orvo.example/files/Doreza:1.3.0.pkg",
                          "https://orvo.example/files/a\\b.pkg"}) {
    SCOPED_TRACE(url);
    updater::test_hooks::Reset();
    fake_platform::Reset();
    // Both rounds share one fixture, and the reset above emptied the folders. Without them the
    // planted settings would not be found and the failure would have the wrong cause.
    fake_platform::Set([this](auto& r) {
      r.settingsDir = dir_;
      r.downloadDir = dir_ + "/downloads";
    });
    Offer("1.3.0", url, kDigest);
    updater::StartUpdate();
    FinishUpdate();
    EXPECT_EQ(updater::Current().step, Step::Failed);
    EXPECT_EQ(fake_platform::CountCalls("Download"), 0);
    EXPECT_EQ(fake_platform::CountCalls("OpenUrl"), 0);
  }
}

// --- One worker, retries, and the state it shows --------------------------

class HeldDownload : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    // The hook runs on the worker's thread inside Download, which keeps the update in its
    // downloading step until Release is called.
    fake_platform::SetDownloadHook([this] { release_.wait(); });
  }
  void TearDown() override {
    // Opens the gate even if the test stopped early; otherwise the worker would go on waiting on a
    // promise that belongs to this fixture.
    Release();
    InstallTest::TearDown();
  }
  void Release() {
    // Setting a promise twice throws, and both the test and TearDown call this, so the flag lets
    // only the first call through.
    if (!released_) {
      released_ = true;
      gate_.set_value();
    }
  }
  std::promise<void> gate_;
  // Must be declared after gate_, since members are initialised in order of declaration. Once the
  // gate is open it stays open for later downloads.
  std::shared_future<void> release_ = gate_.get_future().share();
  bool released_ = false;
};

TEST_F(HeldDownload, DoubleStartRunsOneWorker) {
  OfferGoodPackage();
  updater::StartUpdate();
  updater::StartUpdate();
  const updater::State state = updater::Current();
  // Read without waiting for the worker to reach Download: the step has to be set by the time
  // StartUpdate returns.
  EXPECT_EQ(state.step, Step::Downloading);
  EXPECT_EQ(state.version, "1.3.0");
  EXPECT_EQ(state.link, kDownloadPage);
  Release();
  FinishUpdate();
  EXPECT_EQ(fake_platform::CountCalls("DownloadDir"), 1);
  EXPECT_EQ(fake_platform::CountCalls("OpenUrl"), 0);
  EXPECT_EQ(updater::Current().step, Step::RestartToLoad);
}

TEST_F(HeldDownload, DownloadingOutranksUpdatedNotice) {
  // Known already ends with seen=1.2.0; the line added after it wins. A last seen version of 1.1.0
  // is older than the running one, which brings up the Updated notice.
  WriteSettings(Known("1.3.0", kPackageUrl, kDigest) + "seen=1.1.0\n");
  FirstDraw();
  fake_platform::Set([](fake_platform::Results& r) { r.sha256 = kDigest; });
  ASSERT_EQ(updater::Current().step, Step::Updated);
  updater::StartUpdate();
  EXPECT_EQ(updater::Current().step, Step::Downloading);
}

// The worker holds no lock while it downloads: the header can still draw.
TEST_F(HeldDownload, DownloadDoesNotHoldLock) {
  OfferGoodPackage();
  updater::StartUpdate();
  // Drawn from another thread, so that a lock held by the worker shows up as a two-second timeout
  // and does not hang the test here.
  auto draw = std::async(std::launch::async, [] { return updater::Current(); });
  const bool drew =
      draw.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  // Must come before the checks: if the draw were blocked behind the download, draw.get() could
  // not return until the worker moved on.
  Release();
  EXPECT_TRUE(drew);
  EXPECT_EQ(draw.get().step, Step::Downloading);
}

TEST_F(InstallTest, FailedUpdateCanBeRetried) {
  OfferGoodPackage();
  fake_platform::Set([](auto& r) { r.downloadOk = false; });
  updater::StartUpdate();
  FinishUpdate();
  ASSERT_EQ(updater::Current().step, Step::Failed);

  fake_platform::Set([](auto& r) { r.downloadOk = true; });
  updater::StartUpdate();
  FinishUpdate();
  EXPECT_EQ(updater::Current().step, Step::RestartToLoad);
  const Names download = {kPackageUrl, PackagePath(), "536870912"};
  // The retry asks for the same address, destination and limit as the first attempt.
  EXPECT_EQ(fake_platform::ArgsOf("Download"), (Args{download, download}));
}

TEST_F(InstallTest, NothingMoreAfterLaunch) {
  OfferGoodPackage();
  updater::StartUpdate();
  FinishUpdate();
  ASSERT_EQ(updater::Current().step, Step::RestartToLoad);
  // Counts the whole log, so any platform call made by the second StartUpdate would be noticed.
  const size_t calls = fake_platform::Calls().size();
  updater::StartUpdate();
  FinishUpdate();
  EXPECT_EQ(fake_platform::Calls().size(), calls);
  EXPECT_EQ(updater::Current().step, Step::RestartToLoad);

  // A restart forgets the launch; the "seen" logic takes over from there.
  Restart();
  // The settings still hold 1.3.0 and the running version is still 1.2.0, so the update is offered
  // again.
  FirstDraw();
  EXPECT_EQ(updater::Current().step, Step::UpdateAvailable);
}

TEST_F(InstallTest, WorkerThatCannotStartEndsFailed) {
  OfferGoodPackage();
  updater::test_hooks::FailNextThreadStart();
  // The exception reaches the caller, yet the step must end as Failed. Left at Downloading, it
  // would turn away later starts as if a worker were running.
  EXPECT_THROW(updater::StartUpdate(), std::system_error);
  const updater::State state = updater::Current();
  EXPECT_EQ(state.step, Step::Failed);
  EXPECT_EQ(state.version, "1.3.0");
  EXPECT_EQ(fake_platform::CountCalls("DownloadDir"), 0);

  // Only one thread start was made to fail, so this attempt runs to the end.
  updater::StartUpdate();
  FinishUpdate();
  EXPECT_EQ(updater::Current().step, Step::RestartToLoad);
}

TEST_F(InstallTest, StartUpdateNeverSavesSettings) {
  OfferGoodPackage();
  // Taken after the offer, because the first draw may itself write the file.
  const std::string before = ReadSettings();
  updater::StartUpdate();
  FinishUpdate();
  EXPECT_EQ(ReadSettings(), before);
}

}  // namespace
}  // namespace updater_test
