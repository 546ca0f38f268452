// The opener and the dialogs, run against recording stand-ins for xdg-open
// and zenity that the tests put first on PATH.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// Records its arguments (NUL-separated) and its standard input, prints
// $FAKE_OUTPUT and exits with $FAKE_EXIT.
constexpr char kFakeTool[] = R"(#!/bin/sh
name=$(basename "$0")
printf '%s\0' "$@" > "$FAKE_DIR/$name.args"
cat > "$FAKE_DIR/$name.stdin"
printf '%s' "$FAKE_OUTPUT"
exit "${FAKE_EXIT:-0}"
)";

// Each test runs platform calls against two copies of one script in a fresh directory. The script
// names its records after the name it was called by, so one text serves both tools. SetUp points
// the environment at them, the test calls the platform, and Ran, Args and Stdin read back what
// arrived. Every run overwrites that tool's records, so the helpers see only the latest one.
class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((dir / "bin").c_str(), 0700), 0);
    for (const char* tool : {"xdg-open", "zenity"}) {
      std::ofstream(dir / "bin/" + tool) << kFakeTool;
      // A file made by ofstream has no execute bit, and without it the script could not be run
      // from PATH.
      ASSERT_EQ(chmod((dir / "bin/" + tool).c_str(), 0700), 0);
    }
    const char* path = getenv("PATH");
    env.Set("PATH", dir / "bin:" + (path ? path : "/usr/bin:/bin"));
    env.Set("FAKE_DIR", dir.Path());
    env.Set("FAKE_OUTPUT", "");
    env.Set("FAKE_EXIT", "0");
    env.Set("DISPLAY", ":0");
    // Leaves DISPLAY as the only sign of a session, so a test that unsets it has none, even when
    // run from a Wayland desktop.
    env.Unset("WAYLAND_DISPLAY");
  }

  // The shell creates the .args file before printf writes to it, so its existence alone proves a
  // run.
  bool Ran(const std::string& tool) const {
    return std::ifstream(dir / tool + ".args").good();
  }

  std::vector<std::string> Args(const std::string& tool) const {
    std::ifstream in(dir / tool + ".args", std::ios::binary);
    std::vector<std::string> args;
    // Splitting at NUL keeps spaces and newlines inside an argument. A run without arguments still
    // records one NUL and gives {""}, while a tool that never ran gives {}.
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    return args;
  }

  std::string Stdin(const std::string& tool) const {
    std::ifstream in(dir / tool + ".stdin", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void Forget() {
    for (const char* tool : {"xdg-open", "zenity"}) {
      std::remove((dir / tool + ".args").c_str());
      std::remove((dir / tool + ".stdin").c_str());
    }
  }

  TempDir dir;
  ScopedEnv env;
};

using Strings = std::vector<std::string>;

// A package at `path` as the installer gets it: open (here on /dev/null,
// the opener is a stand-in that reads nothing).
platform::PackageFile Package(const std::string& path) {
  return platform::PackageFile(open("/dev/null", O_RDONLY | O_CLOEXEC), path);
}

TEST_F(Desktop, InstallerPathIsOneLiteralArgument) {
  const std::string path =
      dir / "a b;$(touch " + dir.Path() + "/pwned)`id`'\"|&*.pkg";
  EXPECT_TRUE(platform::RunInstaller(Package(path)));
  EXPECT_EQ(Args("xdg-open"), Strings{path});
  // A shell expanding the path would have run touch and left this file behind.
  EXPECT_FALSE(std::ifstream(dir / "pwned").good());
}

TEST_F(Desktop, InstallerIsLaunchedOnlyWhenTheOpenerSucceeds) {
  env.Set("FAKE_EXIT", "4");
  EXPECT_FALSE(platform::RunInstaller(Package("/tmp/x.pkg")));
  EXPECT_TRUE(Ran("xdg-open"));
  // Without this, the record of the failed run above would make the Ran check below meaningless.
  Forget();
  EXPECT_FALSE(platform::RunInstaller(Package("")));
  EXPECT_FALSE(platform::RunInstaller(Package("/tmp/\xff.pkg")));
  // A descriptor of -1 stands for a package that is not open, and is refused although its path is
  // fine.
  EXPECT_FALSE(platform::RunInstaller(platform::PackageFile(-1, "/tmp/x.pkg")));
  EXPECT_FALSE(Ran("xdg-open"));

  // With the exit status back at 0, only the missing opener can cause the failure.
  env.Set("FAKE_EXIT", "0");
  env.Set("PATH", dir / "nothing-here");
  EXPECT_FALSE(platform::RunInstaller(Package("/tmp/x.pkg")));
}

TEST_F(Desktop, OpenUrlPassesUrlsAndIgnoresOtherText) {
  platform::OpenUrl("https://orvo.example/changelog#doreza");
  EXPECT_EQ(Args("xdg-open"), Strings{"https://orvo.example/changelog#doreza"});
  for (const char* text : {"not a url", "", "-x", "https://orvo.example/\xff"}) {
    SCOPED_TRACE(text);
    Forget();
    platform::OpenUrl(text);
    EXPECT_FALSE(Ran("xdg-open"));
  }
}

// Each row has three cells: index, check mark and title. The index column is hidden but is the one
// printed, so the tool's output is the chosen entry's index.
const Strings kMenuArgs = {"--list",          "--title=",     "--text=",
                           "--hide-header",   "--column=",    "--column=",
                           "--column=",       "--hide-column=1",
                           "--print-column=1"};

TEST_F(Desktop, MenuListsEveryEntryAndReturnsItsIndex) {
  const std::vector<platform::MenuItem> items = {
      {"A", true}, {"B", false}, {"", false}, {"C", false}};
  struct Case {
    const char* output;
    const char* exit;
    int expected;
  };
  // The trailing newline is optional, 4 is one past the last entry, and a failing exit status
  // outweighs a valid index.
  const Case cases[] = {
      {"3\n", "0", 3},   {"0\n", "0", 0},  {"1", "0", 1},
      {"", "1", -1},     // dismissed
      {"2\n", "0", -1},  // the separator
      {"4\n", "0", -1},  {"x\n", "0", -1}, {"", "0", -1},
      {"3\n", "5", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " exit " + c.exit);
    env.Set("FAKE_OUTPUT", c.output);
    env.Set("FAKE_EXIT", c.exit);
    EXPECT_EQ(platform::ShowMenu(items), c.expected);
  }
  EXPECT_EQ(Args("zenity"), kMenuArgs);
  // The separator is drawn as a row and keeps index 2, so C is still 3.
  EXPECT_EQ(Stdin("zenity"),
            "0\n\u2713\nA\n"
            "1\n\nB\n"
            "2\n\n\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
            "\u2500\u2500\n"
            "3\n\nC\n");
}

TEST_F(Desktop, MenuTitlesAreCellsNeverOptions) {
  // Invalid UTF-8 gives an empty title, but still an entry.
  const std::vector<platform::MenuItem> items = {
      {"--help", false}, {"\xff", true}, {"two\nlines", false}};
  env.Set("FAKE_OUTPUT", "1\n");
  EXPECT_EQ(platform::ShowMenu(items), 1);
  EXPECT_EQ(Args("zenity"), kMenuArgs);
  // A newline ends a cell, so one left in a title would shift every later cell; it arrives as a
  // space.
  EXPECT_EQ(Stdin("zenity"), "0\n\n--help\n1\n\u2713\n\n2\n\ntwo lines\n");
}

TEST_F(Desktop, MessageIsTrueOnlyForOk) {
  const std::string text = "Doreza 1.3.0 is available.\n\nUpdate now?";
  for (const char* exit : {"0", "1", "5", "255"}) {
    SCOPED_TRACE(exit);
    env.Set("FAKE_EXIT", exit);
    // Comparing with a std::string compares the text; two char pointers would compare addresses.
    const bool ok = exit == std::string("0");
    EXPECT_EQ(platform::Message("Doreza", text, true), ok);
    EXPECT_EQ(Args("zenity"),
              (Strings{"--question", "--title=Doreza", "--text=" + text,
                       "--no-markup", "--ok-label=OK",
                       "--cancel-label=Cancel"}));
    EXPECT_EQ(platform::Message("-t", "<b>&", false), ok);
    EXPECT_EQ(Args("zenity"), (Strings{"--info", "--title=-t", "--text=<b>&",
                                       "--no-markup", "--ok-label=OK"}));
  }
}

TEST_F(Desktop, NoDialogWithoutADisplayOrWithoutTheTool) {
  const std::vector<platform::MenuItem> items = {{"A", false}};
  // Had the tool run, this output would select entry 0, so -1 shows that no dialog was started.
  env.Set("FAKE_OUTPUT", "0\n");
  env.Unset("DISPLAY");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::ShowMenu(items), -1);
  EXPECT_FALSE(platform::Message("T", "x", true));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(Ran("zenity"));

  // An empty DISPLAY does not stand in the way when WAYLAND_DISPLAY is set.
  env.Set("DISPLAY", "");
  env.Set("WAYLAND_DISPLAY", "wayland-0");
  EXPECT_EQ(platform::ShowMenu(items), 0);

  env.Set("PATH", dir / "nothing-here");
  EXPECT_EQ(platform::ShowMenu(items), -1);
  EXPECT_FALSE(platform::Message("T", "x", false));
  EXPECT_EQ(platform::ShowMenu({}), -1);
}

}  // namespace
