// settings.txt: reading, writing, the "seen" notice across runs, and the
// auto-check choice.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>
#include <ostream>
#include <string>

#include "tests/updater/updater_fixture.h"

namespace updater_test {
namespace {

using updater::Step;

// One settings.txt before and after a single first draw. The whole text is compared, so key order
// and line ends count as much as values.
struct FileCase {
  const char* name;
  std::string before;
  std::string after;  // the file after the first draw
};

// googletest finds this by argument-dependent lookup and prints the short name in a failure, not
// the raw bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class SettingsFileTable : public UpdaterTest,
                          public ::testing::WithParamInterface<FileCase> {};

TEST_P(SettingsFileTable, Rewrites) {
  WriteSettings(GetParam().before);
  FirstDraw();
  EXPECT_EQ(ReadSettings(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    , SettingsFileTable,
    ::testing::Values(
        FileCase{"TwoLines", "auto=0\nlatest=1.3.0\n",
                 "auto=0\nlatest=1.3.0\nseen=1.2.0\n"},
        FileCase{"LastLineWithoutLf", "auto=0\nlatest=1.3.0",
                 "auto=0\nlatest=1.3.0\nseen=1.2.0\n"},
        FileCase{"TwoEquals", "latest_url=https://a/?x=1=2\n",
                 "latest_url=https://a/?x=1=2\nseen=1.2.0\n"},
        FileCase{"NoEqualsDropped", "garbage line\nauto=1\n",
                 "auto=1\nseen=1.2.0\n"},
        FileCase{"LeadingEqualsEmptyKey", "=orphan\n",
                 "=orphan\nseen=1.2.0\n"},
        FileCase{"DuplicateLastWins", "latest=1.3.0\nlatest=1.4.0\n",
                 "latest=1.4.0\nseen=1.2.0\n"},
        FileCase{"EmptyLinesSkipped", "\n\nauto=0\n\n",
                 "auto=0\nseen=1.2.0\n"},
        FileCase{"NothingTrimmed", " auto = 0 \n", " auto = 0 \nseen=1.2.0\n"},
        FileCase{"CrlfKeepsCr", "auto=0\r\nseen=1.2.0\r\n",
                 "auto=0\r\nseen=1.2.0\r\n"},
        FileCase{"EmptyValueKept", "latest=\n", "latest=\nseen=1.2.0\n"},
        FileCase{"UnknownKeysByteOrder",
                 "zeta=z\n\xc3\xa9t\xc3\xa9=summer\nAlpha=A\nmiddle=m\n_u=1\n",
                 "Alpha=A\n_u=1\nmiddle=m\nseen=1.2.0\nzeta=z\n"
                 "\xc3\xa9t\xc3\xa9=summer\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, FullCheckAndRestartWritesKeysInOrder) {
  ServeManifest(R"({"mac_version":"1.3.0"})");
  FirstDraw();
  Restart();
  FirstDraw();
  updater::Current();
  updater::SetAutoCheck(true);
  // The parentheses round the vector keep the preprocessor from taking the comma inside the braces
  // as another macro argument.
  EXPECT_EQ(FilesInSettingsDir(),
            (std::vector<std::string>{"downloads", "settings.txt"}));
  std::string keys;
  std::istringstream lines(ReadSettings());
  // Keeps what stands before '=' on each line, so the test fixes the set of keys and their order
  // whatever their values are.
  for (std::string line; std::getline(lines, line);) {
    keys += line.substr(0, line.find('=')) + " ";
  }
  EXPECT_EQ(keys,
            "auto last_check latest latest_sha256 latest_url seen "
            "updated_from ");
}

struct AutoCase {
  const char* name;
  std::string value;
  bool on;
};

void PrintTo(const AutoCase& c, std::ostream* os) { *os << c.name; }

class AutoValueTable : public UpdaterTest,
                       public ::testing::WithParamInterface<AutoCase> {};

// The value is compared whole: "00", "0 " and "0\r" all leave the check on, so a file saved with
// CRLF line ends does not switch it off. Counting HttpGet shows that the setting governs the
// background request itself and not just what AutoCheck() reports.
TEST_P(AutoValueTable, OnlyZeroIsOff) {
  WriteSettings("auto=" + GetParam().value + "\nseen=1.2.0\n");
  FirstDraw();
  EXPECT_EQ(updater::AutoCheck(), GetParam().on);
  EXPECT_EQ(fake_platform::CountCalls("HttpGet"), GetParam().on ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    , AutoValueTable,
    ::testing::Values(AutoCase{"Zero", "0", false}, AutoCase{"Empty", "", true},
                      AutoCase{"One", "1", true},
                      AutoCase{"DoubleZero", "00", true},
                      AutoCase{"False", "false", true},
                      AutoCase{"ZeroSpace", "0 ", true},
                      AutoCase{"ZeroCarriageReturn", "0\r", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, AbsentAutoMeansOn) {
  FirstDraw();
  EXPECT_TRUE(updater::AutoCheck());
}

// The file is read straight after each call, with no wait and no further draw, so the choice must
// be on disk by the time SetAutoCheck returns.
TEST_F(UpdaterTest, SetAutoCheckStoresZeroOrOne) {
  FirstDraw();
  updater::SetAutoCheck(false);
  EXPECT_FALSE(updater::AutoCheck());
  EXPECT_NE(ReadSettings().find("auto=0\n"), std::string::npos);
  updater::SetAutoCheck(true);
  EXPECT_TRUE(updater::AutoCheck());
  EXPECT_NE(ReadSettings().find("auto=1\n"), std::string::npos);
}

// An empty settingsDir stands for a platform that has no folder to offer. The temporary folder
// still exists, so listing it shows that nothing was written there by mistake.
TEST_F(UpdaterTest, NoSettingsFolderWorksInMemoryOnly) {
  fake_platform::Set([](fake_platform::Results& r) { r.settingsDir.clear(); });
  ServeManifest(R"({"mac_version":"1.3.0"})");
  FirstDraw();
  EXPECT_EQ(updater::Current().step, Step::UpdateAvailable);
  updater::SetAutoCheck(false);
  EXPECT_FALSE(updater::AutoCheck());
  // Switching the check off also withdraws the update that was on offer a moment earlier.
  EXPECT_EQ(updater::Current().step, Step::None);
  EXPECT_EQ(FilesInSettingsDir(), std::vector<std::string>{"downloads"});

  // The next run starts as a first run: nothing was kept.
  Restart();
  // Restart() leaves the fake platform as it was, so the manifest would still be served. With the
  // request failing, Step::None proves that 1.3.0 was not remembered from the run before.
  fake_platform::Set([](fake_platform::Results& r) { r.httpGetOk = false; });
  FirstDraw();
  EXPECT_TRUE(updater::AutoCheck());
  EXPECT_EQ(updater::Current().step, Step::None);
  EXPECT_EQ(FilesInSettingsDir(), std::vector<std::string>{"downloads"});
}

TEST_F(UpdaterTest, RepeatedDrawsLoadAndSaveOnce) {
  WriteSettings("seen=1.2.0\n");
  // Calls OnHeaderShown directly, without the wait in FirstDraw, so the later draws may come while
  // the first one's check is still running.
  for (int i = 0; i < 5; ++i) updater::OnHeaderShown();
  ASSERT_TRUE(updater::test_hooks::WaitForThreads(std::chrono::seconds(5)));
  // A change to the file after the first draw is never read back.
  WriteSettings("seen=1.2.0\nauto=0\n");
  updater::OnHeaderShown();
  EXPECT_TRUE(updater::AutoCheck());
  // One request for all six draws: the five in the loop and the one after the file changed.
  EXPECT_EQ(fake_platform::CountCalls("HttpGet"), 1);
}

// --- The "updated" notice across runs ------------------------------------

struct SeenCase {
  const char* name;
  // Empty means that no file is written at all, which is a different case from "seen=\n", a file
  // whose value is empty.
  std::string file;
  std::string seenAfter;
  std::string updatedFromAfter;  // empty: no notice
  Step step;
};

void PrintTo(const SeenCase& c, std::ostream* os) { *os << c.name; }

class SeenTable : public UpdaterTest,
                  public ::testing::WithParamInterface<SeenCase> {};

TEST_P(SeenTable, SettlesNotice) {
  if (!GetParam().file.empty()) WriteSettings(GetParam().file);
  FirstDraw();
  const std::string text = ReadSettings();
  EXPECT_NE(text.find("seen=" + GetParam().seenAfter + "\n"),
            std::string::npos)
      << text;
  if (GetParam().updatedFromAfter.empty()) {
    // Looks for the start of a version and not for the key alone, so an "updated_from=" line with
    // an empty value still counts as no notice.
    EXPECT_EQ(text.find("updated_from=1"), std::string::npos) << text;
  } else {
    EXPECT_NE(text.find("updated_from=" + GetParam().updatedFromAfter + "\n"),
              std::string::npos)
        << text;
  }
  EXPECT_EQ(updater::Current().step, GetParam().step);
}

// The running version is 1.2.0, and an older "seen" raises the notice. Parts compare as numbers:
// 1.10.0 is newer than 1.2.0 although it sorts before it as text, so it raises none. Except where
// it was missing or empty, "seen" stays as it was, even when it is newer or cannot be parsed.
INSTANTIATE_TEST_SUITE_P(
    , SeenTable,
    ::testing::Values(
        SeenCase{"FirstRunNoFile", "", "1.2.0", "", Step::None},
        SeenCase{"EmptySeen", "seen=\n", "1.2.0", "", Step::None},
        SeenCase{"SameVersion", "seen=1.2.0\n", "1.2.0", "", Step::None},
        SeenCase{"Updated", "seen=1.1.0\n", "1.1.0", "1.1.0", Step::Updated},
        SeenCase{"UpdatedAcrossMinorTen", "seen=1.1.10\n", "1.1.10", "1.1.10",
                 Step::Updated},
        SeenCase{"Downgraded", "seen=1.3.0\n", "1.3.0", "", Step::None},
        SeenCase{"NewerByNumberNotText", "seen=1.10.0\n", "1.10.0", "",
                 Step::None},
        SeenCase{"Unparsable", "seen=banana\n", "banana", "", Step::None}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, UpdatedNoticeStaysUntilDismissed) {
  WriteSettings("seen=1.1.0\n");
  FirstDraw();
  const updater::State updated = updater::Current();
  EXPECT_EQ(updated.step, Step::Updated);
  EXPECT_EQ(updated.version, "1.2.0");
  EXPECT_EQ(updated.link, kChangelog);

  // Nobody has dismissed the notice, so the next run must show it again from what the file holds.
  Restart();
  FirstDraw();
  EXPECT_EQ(updater::Current().step, Step::Updated);
  EXPECT_NE(ReadSettings().find("updated_from=1.1.0\n"), std::string::npos);

  updater::DismissUpdatedNotice();
  const std::string text = ReadSettings();
  EXPECT_EQ(text.find("updated_from"), std::string::npos) << text;
  // Dismissing moves "seen" up to the running version. Were it left at 1.1.0, the restart below
  // would take the host for freshly updated and raise the notice again.
  EXPECT_NE(text.find("seen=1.2.0\n"), std::string::npos) << text;
  EXPECT_EQ(updater::Current().step, Step::None);

  Restart();
  FirstDraw();
  EXPECT_EQ(updater::Current().step, Step::None);
}

// Two things are due at once here, an update just installed and a newer one already known.
// Current() reports one step at a time, and the notice comes first.
TEST_F(UpdaterTest, DismissShowsKnownUpdateNext) {
  WriteSettings("latest=1.3.0\nseen=1.1.0\n");
  FirstDraw();
  EXPECT_EQ(updater::Current().step, Step::Updated);
  updater::DismissUpdatedNotice();
  EXPECT_EQ(updater::Current().step, Step::UpdateAvailable);
}

// --- Saving never leaves a damaged file ----------------------------------

TEST_F(UpdaterTest, SaveLeavesNoTemporaryFile) {
  FirstDraw();
  updater::SetAutoCheck(false);
  updater::DismissUpdatedNotice();
  EXPECT_EQ(FilesInSettingsDir(),
            (std::vector<std::string>{"downloads", "settings.txt"}));
}

// A full disk is played by a file-size limit in a child process: the write
// of the new text fails part-way, and the previous file must stay whole.
TEST_F(UpdaterTest, FailedSaveKeepsPreviousFile) {
  WriteSettings("note=" + std::string(300, 'x') + "\nseen=1.2.0\n");
  fake_platform::Set([](fake_platform::Results& r) { r.httpGetOk = false; });
  FirstDraw();
  const std::string before = ReadSettings();
  // Makes sure the long note survived the first save. Without it the new text could fit under the
  // child's 64-byte limit and the save would not fail.
  ASSERT_GT(before.size(), 300u);

  // FirstDraw has waited for the updater's threads. That matters because fork copies the calling
  // thread alone, and a lock held by another thread would stay locked in the child.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // By default SIGXFSZ kills the process. Ignored, it lets the write fail with EFBIG, so the
    // updater's own error handling runs.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    updater::SetAutoCheck(false);
    // Leaves without exit handlers and without flushing stdio buffers copied from the parent, and
    // keeps the child from going on with the rest of the tests.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal could also leave the old file whole, so the test insists that it
  // ran to its _exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(ReadSettings(), before);
  EXPECT_EQ(FilesInSettingsDir(),
            (std::vector<std::string>{"downloads", "settings.txt"}));
}

TEST_F(UpdaterTest, UnwritableFolderKeepsStateInMemory) {
  // A folder where the file should be makes every save fail.
  std::filesystem::create_directory(SettingsPath());
  FirstDraw();
  updater::SetAutoCheck(false);
  EXPECT_FALSE(updater::AutoCheck());
  // The failed saves must leave the folder that stands in the file's place alone, neither removing
  // nor replacing it.
  EXPECT_TRUE(std::filesystem::is_directory(SettingsPath()));
  EXPECT_EQ(FilesInSettingsDir(),
            (std::vector<std::string>{"downloads", "settings.txt"}));
}

}  // namespace
}  // namespace updater_test
