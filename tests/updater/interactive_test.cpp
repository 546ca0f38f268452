// The manual check's dialogs, and which notice Current gives the header.
#include <future>
#include <ostream>
#include <string>

#include "tests/updater/updater_fixture.h"

namespace updater_test {
namespace {

using updater::Step;

// EXPECT_EQ compares the whole message, so wording and punctuation must match exactly. The table
// also expects this text when the site answers but its version can't be used, as with "1.3".
const char kUnreachable[] =
    "Couldn't reach orvo.example to check for updates. Check your connection "
    "and try again.";
const char kUpToDate[] = "You have the latest version, 1.2.0.";

// The version goes in unchanged: "1.3.0-beta" is offered with its suffix, although the comparison
// reads only the three numbers.
std::string Offer(const std::string& version) {
  return "Doreza " + version + " is available (you have 1.2.0).\n\nUpdate now?";
}

class CheckNow : public UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    // A check time of now keeps the daily background check from being due, so the HttpGet calls
    // counted later come from the manual checks alone. The settings must be written before the
    // first draw.
    WriteSettings("last_check=" + std::to_string(Now()) + "\nseen=1.2.0\n");
    FirstDraw();
  }
};

// The fields reachable and body feed the faked request; text and withCancel are what the dialog
// must then show. The name becomes the last part of the test's name, so it must be unique within
// the table.
struct DialogCase {
  const char* name;
  bool reachable;
  std::string body;
  std::string text;
  bool withCancel;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DialogCase. Without it, a failure would print the struct's raw bytes.
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

// CheckNow already brings in the ::testing::Test base, so the parameter comes from
// WithParamInterface; TestWithParam would add a second one.
class CheckNowDialogs : public CheckNow,
                        public ::testing::WithParamInterface<DialogCase> {};

TEST_P(CheckNowDialogs, ShowsOneMessage) {
  const DialogCase& c = GetParam();
  fake_platform::Set([&](fake_platform::Results& r) {
    r.httpGetOk = c.reachable;
    r.httpBody = c.body;
    r.messageAnswer = false;
  });
  updater::CheckNowInteractive();
  const auto messages = fake_platform::Messages();
  // This must be an ASSERT: the next lines index messages[0], which doesn't exist if no dialog was
  // shown.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, "ORVO Doreza");
  EXPECT_EQ(messages[0].text, c.text);
  EXPECT_EQ(messages[0].withCancel, c.withCancel);
  // Declining the offer starts nothing.
  EXPECT_EQ(fake_platform::CountCalls("OpenUrl"), 0);
  EXPECT_EQ(fake_platform::CountCalls("DownloadDir"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    , CheckNowDialogs,
    ::testing::Values(
        DialogCase{"Unreachable", false, "", kUnreachable, false},
        DialogCase{"NoUsableVersion", true, R"({"mac_version":"1.3"})",
                   kUnreachable, false},
        DialogCase{"Newer", true, R"({"mac_version":"1.3.0"})", Offer("1.3.0"),
                   true},
        DialogCase{"NewerAsStored", true, R"({"version":"1.3.0-beta"})",
                   Offer("1.3.0-beta"), true},
        DialogCase{"Same", true, R"({"mac_version":"1.2.0"})", kUpToDate,
                   false},
        DialogCase{"Older", true, R"({"mac_version":"1.1.0"})", kUpToDate,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs two manual checks with background checks switched off: the first offer is declined, the
// second accepted. Both must ask the site and show the offer, but only the second may download.
TEST_F(CheckNow, AutoOffManualCheckStillOffers) {
  updater::SetAutoCheck(false);
  // The manifest needs both a package address and a digest for acceptance to lead to a download;
  // with a version alone, acceptance opens the download page instead.
  ServeManifest(R"({"mac_version":"1.3.0","mac_url":")" +
                std::string(kPackageUrl) + R"(","mac_sha256":")" + kDigest +
                "\"}");
  fake_platform::Set([](auto& r) {
    r.messageAnswer = false;
    r.sha256 = kDigest;
  });
  updater::CheckNowInteractive();
  // The update was just offered, yet the header shows nothing, because switching automatic checks
  // off hides an available update.
  EXPECT_EQ(updater::Current().step, Step::None);
  EXPECT_EQ(fake_platform::CountCalls("DownloadDir"), 0);

  fake_platform::Set([](auto& r) { r.messageAnswer = true; });
  updater::CheckNowInteractive();
  EXPECT_EQ(fake_platform::CountCalls("HttpGet"), 2);
  ASSERT_EQ(fake_platform::Messages().size(), 2u);
  EXPECT_EQ(fake_platform::Messages()[1].text, Offer("1.3.0"));
  // The download has to finish before its call count and the final step are read. The time limit
  // turns a stuck thread into a failure.
  ASSERT_TRUE(updater::test_hooks::WaitForThreads(std::chrono::seconds(5)));
  EXPECT_EQ(fake_platform::CountCalls("Download"), 1);
  EXPECT_EQ(updater::Current().step, Step::RestartToLoad);
}

TEST_F(CheckNow, OkWithoutPackageOpensDownloadPage) {
  ServeManifest(R"({"version":"1.4.0"})");
  updater::CheckNowInteractive();
  using Args = std::vector<std::vector<std::string>>;
  EXPECT_EQ(fake_platform::ArgsOf("OpenUrl"), (Args{{kDownloadPage}}));
  EXPECT_EQ(updater::Current().step, Step::UpdateAvailable);
}

TEST_F(CheckNow, OkWhileDownloadingStartsNothingMore) {
  std::promise<void> gate;
  std::shared_future<void> released = gate.get_future().share();
  // The hook holds the first download open until the gate is set, so the second check meets one in
  // progress. The gate must be set before WaitForThreads, or that wait would time out.
  fake_platform::SetDownloadHook([released] { released.wait(); });
  ServeManifest(R"({"mac_version":"1.3.0","mac_url":")" +
                std::string(kPackageUrl) + R"(","mac_sha256":")" + kDigest +
                "\"}");
  updater::CheckNowInteractive();
  updater::CheckNowInteractive();
  gate.set_value();
  ASSERT_TRUE(updater::test_hooks::WaitForThreads(std::chrono::seconds(5)));
  EXPECT_EQ(fake_platform::Messages().size(), 2u);
  EXPECT_EQ(fake_platform::CountCalls("Download"), 1);
}

// --- Current's precedence --------------------------------------------------

TEST_F(UpdaterTest, UpdatedNoticeOutranksAvailableUpdate) {
  // Both notices qualify: 1.3.0 is newer than the running 1.2.0, and the last version seen, 1.1.0,
  // is not the running one.
  WriteSettings("latest=1.3.0\nseen=1.1.0\n");
  FirstDraw();
  EXPECT_EQ(updater::Current().step, Step::Updated);
}

TEST_F(UpdaterTest, AutoOffHidesAvailableUpdateAtOnce) {
  WriteSettings("latest=1.3.0\nlatest_url=" + std::string(kPackageUrl) +
                "\nseen=1.2.0\n");
  FirstDraw();
  EXPECT_EQ(updater::Current().step, Step::UpdateAvailable);
  // No draw or new check comes between the switch and Current, so the notice must follow the
  // setting directly. The stored update is kept, which is why switching back on shows it again.
  updater::SetAutoCheck(false);
  EXPECT_EQ(updater::Current().step, Step::None);
  updater::SetAutoCheck(true);
  EXPECT_EQ(updater::Current().step, Step::UpdateAvailable);
}

struct NoticeCase {
  const char* name;
  std::string latest;
  std::string latestUrl;
  Step step;
  std::string link;
};

void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.name; }

class AvailableNotice : public UpdaterTest,
                        public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(AvailableNotice, Compares) {
  const NoticeCase& c = GetParam();
  // With the last check set to now, no request can replace the stored values under test.
  WriteSettings("last_check=" + std::to_string(Now()) + "\nlatest=" + c.latest +
                "\nlatest_url=" + c.latestUrl + "\nseen=1.2.0\n");
  FirstDraw();
  const updater::State state = updater::Current();
  EXPECT_EQ(state.step, c.step);
  // The stored text is shown as it stands, so "01.03.00" keeps its zeros and "1.3.0\r" its
  // carriage return.
  EXPECT_EQ(state.version, c.step == Step::None ? "" : c.latest);
  EXPECT_EQ(state.link, c.link);
}

const char kOurPage[] = "https://orvo.example/news";

// Parts compare as numbers from the left: 1.10.0 beats 1.2.0 since 10 > 2, and 1.1.99 loses at 1 <
// 2 before 99 counts. 4294967297 is 2^32 + 1; cut to 32 bits it would become 1 and look newer, so
// it must be refused. A link outside the site, or a missing one, gives way to the download page
// while the notice stays.
INSTANTIATE_TEST_SUITE_P(
    , AvailableNotice,
    ::testing::Values(
        NoticeCase{"Patch", "1.2.1", kOurPage, Step::UpdateAvailable, kOurPage},
        NoticeCase{"TenthMinorIsNumeric", "1.10.0", kOurPage,
                   Step::UpdateAvailable, kOurPage},
        NoticeCase{"Major", "2.0.0", kOurPage, Step::UpdateAvailable, kOurPage},
        NoticeCase{"LeadingZeros", "01.03.00", kOurPage, Step::UpdateAvailable,
                   kOurPage},
        NoticeCase{"LeadingSpaceAndSign", " +1.3.0", kOurPage,
                   Step::UpdateAvailable, kOurPage},
        NoticeCase{"CarriageReturnSuffix", "1.3.0\r", kOurPage,
                   Step::UpdateAvailable, kOurPage},
        NoticeCase{"LinkOffSite", "1.3.0", "https://evil.example/x.pkg",
                   Step::UpdateAvailable, kDownloadPage},
        NoticeCase{"LinkMissing", "1.3.0", "", Step::UpdateAvailable,
                   kDownloadPage},
        NoticeCase{"SiteRootOnly", "1.3.0", "https://orvo.example/",
                   Step::UpdateAvailable, "https://orvo.example/"},
        NoticeCase{"Equal", "1.2.0", kOurPage, Step::None, ""},
        NoticeCase{"EqualWithSuffix", "1.2.0-rc1", kOurPage, Step::None, ""},
        NoticeCase{"Older", "1.1.99", kOurPage, Step::None, ""},
        NoticeCase{"NegativeMinor", "1.-3.0", kOurPage, Step::None, ""},
        NoticeCase{"TwoParts", "1.3", kOurPage, Step::None, ""},
        NoticeCase{"VPrefix", "v1.3.0", kOurPage, Step::None, ""},
        NoticeCase{"SpaceBeforeDot", "1 .3.0", kOurPage, Step::None, ""},
        NoticeCase{"BeyondInt32", "1.2.4294967297", kOurPage, Step::None, ""},
        NoticeCase{"Empty", "", kOurPage, Step::None, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace updater_test
