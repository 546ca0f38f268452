// The manifest check: what a manifest stores, and when the once-a-day
// background check runs.
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>

#include "tests/updater/updater_fixture.h"

namespace updater_test {
namespace {

using updater::Step;

// Reads one key's value from the settings file text; "<absent>" if missing.
std::string ValueIn(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string found = "<absent>";
  for (std::string line; std::getline(lines, line);) {
    // The "=" in the prefix keeps "latest" from matching a "latest_url" line. The loop doesn't
    // stop at a match, so the last line for a key wins, as in ReadSettingsLines.
    if (line.starts_with(key + "=")) found = line.substr(key.size() + 1);
  }
  return found;
}

// When stored is false, the three expected values are not looked at; the test then compares the
// whole settings file instead.
struct ManifestCase {
  const char* name;
  std::string body;
  bool stored;
  std::string latest;
  std::string latestUrl;
  std::string latestSha;
};

void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.name; }

// Has the 64 characters of a SHA-256 digest in hex, and shows that a digest is stored even when
// the address beside it is replaced by the download page.
const std::string kOtherDigest(64, 'e');

class ManifestTable : public UpdaterTest,
                      public ::testing::WithParamInterface<ManifestCase> {};

TEST_P(ManifestTable, Stores) {
  const ManifestCase& c = GetParam();
  ServeManifest(c.body);
  // The check stamps its own time, so the test can't know the exact value; reading the clock on
  // both sides bounds it.
  const int64_t before = Now();
  FirstDraw();
  const int64_t after = Now();
  EXPECT_EQ(fake_platform::CountCalls("HttpGet"), 1);
  const std::string text = ReadSettings();
  if (!c.stored) {
    // A refused manifest leaves no trace, not even a check time, so the next run isn't held back
    // by the daily limit.
    EXPECT_EQ(text, "seen=1.2.0\n");
    return;
  }
  EXPECT_EQ(ValueIn(text, "latest"), c.latest);
  EXPECT_EQ(ValueIn(text, "latest_url"), c.latestUrl);
  EXPECT_EQ(ValueIn(text, "latest_sha256"), c.latestSha);
  // If the key is missing, stoll gets "<absent>" and throws, which GoogleTest reports as a
  // failure.
  const int64_t lastCheck = std::stoll(ValueIn(text, "last_check"));
  EXPECT_GE(lastCheck, before);
  EXPECT_LE(lastCheck, after);
}

// A usable mac_version brings its own address and digest; an empty one falls back to version and
// leaves the mac members unused. Addresses outside the site become the download page, while
// digests are kept as found, even "ABC". In NumberReadsNextQuotedText the scanner returns
// "mac_url" as the version, which can't be parsed. The line break rows need a refusal of their
// own: "1.3.0\nx=1" parses as 1.3.0 because trailing text is ignored, but writing it would add a
// line x=1 to the settings.
INSTANTIATE_TEST_SUITE_P(
    , ManifestTable,
    ::testing::Values(
        ManifestCase{"MacMembers",
                     R"({"mac_version": "1.3.0", "mac_url": ")" +
                         std::string(kPackageUrl) + R"(", "mac_sha256": ")" +
                         kDigest + R"("})",
                     true, "1.3.0", kPackageUrl, kDigest},
        ManifestCase{"EmptyMacVersionUsesVersion",
                     R"({"mac_version":"","mac_url":")" +
                         std::string(kPackageUrl) + R"(","mac_sha256":")" +
                         kDigest + R"(","version":"1.4.0"})",
                     true, "1.4.0", kDownloadPage, ""},
        ManifestCase{"OnlyVersion", R"({"version":"1.4.0"})", true, "1.4.0",
                     kDownloadPage, ""},
        ManifestCase{"HttpUrl",
                     R"({"mac_version":"1.3.0","mac_url":"http://orvo.example/files/D.pkg","mac_sha256":")" +
                         kOtherDigest + R"("})",
                     true, "1.3.0", kDownloadPage, kOtherDigest},
        ManifestCase{"OtherHost",
                     R"({"mac_version":"1.3.0","mac_url":"https://evil.example/D.pkg"})",
                     true, "1.3.0", kDownloadPage, ""},
        ManifestCase{"HostPrefixOfOtherHost",
                     R"({"mac_version":"1.3.0","mac_url":"https://orvo.example.evil/D.pkg"})",
                     true, "1.3.0", kDownloadPage, ""},
        ManifestCase{"OurUrlNotPackageKept",
                     R"({"mac_version":"1.3.0","mac_url":"https://orvo.example/x"})",
                     true, "1.3.0", "https://orvo.example/x", ""},
        ManifestCase{"MalformedDigestAsFound",
                     R"({"mac_version":"1.3.0","mac_sha256":"ABC"})", true,
                     "1.3.0", kDownloadPage, "ABC"},
        ManifestCase{"WhiteSpaceAroundColon",
                     "{\n  \"mac_version\" :\n\t \"1.3.0\"\n}", true, "1.3.0",
                     kDownloadPage, ""},
        ManifestCase{"BetaSuffixKept", R"({"mac_version":"1.3.0-beta"})", true,
                     "1.3.0-beta", kDownloadPage, ""},
        ManifestCase{"OlderVersionStillRecorded", R"({"version":"1.0.0"})",
                     true, "1.0.0", kDownloadPage, ""},
        ManifestCase{"DuplicateKeyFirstWins",
                     R"({"mac_version":"1.3.0","mac_version":"1.4.0"})", true,
                     "1.3.0", kDownloadPage, ""},
        ManifestCase{"NestedFirstOccurrenceWins",
                     R"({"old":{"mac_version":"1.1.0"},"mac_version":"1.3.0"})",
                     true, "1.1.0", kDownloadPage, ""},
        ManifestCase{"TwoPartVersion", R"({"mac_version":"1.3"})", false, "",
                     "", ""},
        ManifestCase{"NumberReadsNextQuotedText",
                     R"({"mac_version": 130, "mac_url": "https://orvo.example/D.pkg"})",
                     false, "", "", ""},
        ManifestCase{"NoVersionAtAll", R"({"name":"Doreza"})", false, "", "",
                     ""},
        ManifestCase{"VPrefix", R"({"version":"v1.3.0"})", false, "", "", ""},
        ManifestCase{"LineFeedInVersion", "{\"mac_version\":\"1.3.0\nx=1\"}",
                     false, "", "", ""},
        ManifestCase{"CarriageReturnInUrl",
                     "{\"mac_version\":\"1.3.0\",\"mac_url\":"
                     "\"https://orvo.example/D.pkg\r\"}",
                     false, "", "", ""},
        ManifestCase{"LineFeedInDigest",
                     "{\"mac_version\":\"1.3.0\",\"mac_sha256\":\"ab\ncd\"}",
                     false, "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, ManifestComesFromOurSite) {
  FirstDraw();
  using Args = std::vector<std::vector<std::string>>;
  EXPECT_EQ(fake_platform::ArgsOf("HttpGet"), (Args{{kManifestUrl}}));
}

TEST_F(UpdaterTest, UnreachableSiteStoresNothing) {
  // Five seconds after the epoch is long past, so a check is due. The file must then stay the same
  // byte for byte: a failed request may not move the check time forward.
  WriteSettings("last_check=5\nseen=1.2.0\n");
  FirstDraw();
  EXPECT_EQ(fake_platform::CountCalls("HttpGet"), 1);
  EXPECT_EQ(ReadSettings(), "last_check=5\nseen=1.2.0\n");

  // A failed check is tried again at the next run.
  Restart();
  FirstDraw();
  EXPECT_EQ(fake_platform::CountCalls("HttpGet"), 2);
}

TEST_F(UpdaterTest, RecordedUpdateShowsAtNextDraw) {
  ServeManifest(R"({"mac_version":"1.3.0-beta","mac_url":")" +
                std::string(kPackageUrl) + "\"}");
  FirstDraw();
  // The same process sees the stored update without a restart. Its version keeps the suffix, and
  // its link is the package address because that lies on the site.
  const updater::State state = updater::Current();
  EXPECT_EQ(state.step, Step::UpdateAvailable);
  EXPECT_EQ(state.version, "1.3.0-beta");
  EXPECT_EQ(state.link, kPackageUrl);
}

// --- Once a day, once per process ----------------------------------------

struct TimingCase {
  const char* name;
  std::string settings;  // written before the first draw
  // A negative value puts the last check in the future. Without a value no line is added, which
  // lets settings supply an odd "last_check" text itself or leave the key out.
  std::optional<int64_t> secondsAgo;  // "last_check" relative to the run
  bool checks;
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class BackgroundTiming : public UpdaterTest,
                         public ::testing::WithParamInterface<TimingCase> {};

TEST_P(BackgroundTiming, AfterADay) {
  std::string settings = GetParam().settings + "seen=1.2.0\n";
  if (GetParam().secondsAgo) {
    // The time is worked out when the test runs, not in the table, so the age is right however
    // long the earlier tests took.
    settings += "last_check=" + std::to_string(Now() - *GetParam().secondsAgo) +
                "\n";
  }
  WriteSettings(settings);
  FirstDraw();
  EXPECT_EQ(fake_platform::CountCalls("HttpGet"), GetParam().checks ? 1 : 0);
}

// A day is 86400 seconds, and that exact age already counts as due; 86390 leaves ten seconds for a
// slow run. "yesterday" reads as 0 and is due. The huge values stop at the 64-bit limits: the
// negative one is due, though now minus INT64_MIN would overflow, and the positive one lies in the
// future, so it isn't. With auto=0 even an overdue check stays off.
INSTANTIATE_TEST_SUITE_P(
    , BackgroundTiming,
    ::testing::Values(
        TimingCase{"HundredSecondsAgo", "", 100, false},
        TimingCase{"JustUnderADay", "", 86390, false},
        TimingCase{"ExactlyADay", "", 86400, true},
        TimingCase{"Missing", "", std::nullopt, true},
        TimingCase{"Empty", "last_check=\n", std::nullopt, true},
        TimingCase{"FarPast", "last_check=0\n", std::nullopt, true},
        TimingCase{"NotANumber", "last_check=yesterday\n", std::nullopt,
                   true},
        TimingCase{"HugeNegative", "last_check=-99999999999999999999999\n",
                   std::nullopt, true},
        TimingCase{"Future", "", -3600, false},
        TimingCase{"HugeFuture", "last_check=99999999999999999999999\n",
                   std::nullopt, false},
        TimingCase{"AutoOff", "auto=0\n", std::nullopt, false},
        TimingCase{"AutoOffAndDue", "auto=0\nlast_check=0\n", std::nullopt,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, LeadingSpaceAndSignAreRead) {
  // Had the space, the sign or the trailing text spoiled the number, it would read as 0 and a
  // check would run.
  WriteSettings("last_check= +" + std::to_string(Now() - 100) +
                "junk\nseen=1.2.0\n");
  FirstDraw();
  EXPECT_EQ(fake_platform::CountCalls("HttpGet"), 0);
}

TEST_F(UpdaterTest, AtMostOneAutomaticCheckPerProcess) {
  FirstDraw();
  // No manifest is served, so the one check stores nothing and the settings still call for
  // another. What stops these draws from asking again is the limit per process, not the daily one.
  for (int i = 0; i < 3; ++i) FirstDraw();
  EXPECT_EQ(fake_platform::CountCalls("HttpGet"), 1);
}

TEST_F(UpdaterTest, SwitchingAutoOnTakesEffectNextRun) {
  WriteSettings("auto=0\nseen=1.2.0\n");
  // This draw decides for the whole process, even though automatic checks are off and no request
  // is made. Switching them on afterwards therefore has no effect until Restart.
  FirstDraw();
  updater::SetAutoCheck(true);
  updater::OnHeaderShown();
  // Waiting first makes sure that a request wrongly started in the background would be in the
  // count.
  ASSERT_TRUE(updater::test_hooks::WaitForThreads(std::chrono::seconds(5)));
  EXPECT_EQ(fake_platform::CountCalls("HttpGet"), 0);
  Restart();
  FirstDraw();
  EXPECT_EQ(fake_platform::CountCalls("HttpGet"), 1);
}

// The request runs without the updater's lock: the UI thread can still draw
// while a check waits for the network.
TEST_F(UpdaterTest, BackgroundRequestDoesNotHoldLock) {
  std::promise<bool> drewDuringRequest;
  // Declared outside the hook because a future from std::async waits in its destructor. Inside the
  // hook, a Current blocked on the lock would keep the request from returning, and the test would
  // hang instead of failing.
  std::future<void> draw;
  fake_platform::SetHttpGetHook([&] {
    draw = std::async(std::launch::async, [] { updater::Current(); });
    // Runs in the middle of the request. If Current can't finish within two seconds, the promise
    // gets false and the request goes on, so the lock is released and the test can end. The hook
    // must run only once, as a second set_value would throw.
    drewDuringRequest.set_value(draw.wait_for(std::chrono::seconds(2)) ==
                                std::future_status::ready);
  });
  FirstDraw();
  EXPECT_TRUE(drewDuringRequest.get_future().get());
}

TEST_F(UpdaterTest, FailedThreadStartThrowsUnlocked) {
  // Must come before the draw, since it affects only the next thread start. OnHeaderShown then
  // lets the std::system_error through to its caller.
  updater::test_hooks::FailNextThreadStart();
  EXPECT_THROW(updater::OnHeaderShown(), std::system_error);
  // The lock was released on the way out.
  EXPECT_EQ(updater::Current().step, Step::None);
  EXPECT_EQ(fake_platform::CountCalls("HttpGet"), 0);
  // The check is not retried in this process.
  updater::OnHeaderShown();
  EXPECT_EQ(fake_platform::CountCalls("HttpGet"), 0);
  // The claim on the check flag stays with the failed start.
  updater::test_hooks::Reset();
}

}  // namespace
}  // namespace updater_test
