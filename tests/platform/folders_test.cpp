/*
 * Checks which folders the platform layer picks for settings and downloads, and the path rules
 * beneath them. Each lookup test points the environment at a TempDir through ScopedEnv, calls the
 * lookup and then inspects the file system, since the lookups create what they return. An empty
 * string means that no acceptable folder could be had. The last tests call the shared helpers
 * directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/common/folders.h"
#include "platform/platform.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// Gives 0 when stat fails, so a missing path counts as no folder and matches no expected mode.
// Links are followed.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode;
}

bool IsFolder(const std::string& path) { return S_ISDIR(ModeOf(path)); }

TEST(SettingsDir, CreatesFoldersPrivatelyOnce) {
  TempDir temp;
  ScopedEnv env;
  // The trailing slash must not show up doubled in the result.
  env.Set("XDG_CONFIG_HOME", temp / "config/");
  const std::string expected = temp / "config/Orvo/Doreza";

  EXPECT_EQ(platform::SettingsDir(), expected);
  EXPECT_TRUE(IsFolder(expected));
  // None of the three levels existed before the call, so each one must have been made with mode
  // 0700, the base folder included.
  for (const char* created : {"config", "config/Orvo", "config/Orvo/Doreza"})
    EXPECT_EQ(ModeOf(temp / created) & 0777, 0700u) << created;
  // The second call finds the folders already there and must accept them.
  EXPECT_EQ(platform::SettingsDir(), expected);
}

TEST(SettingsDir, DotConfigWhenVariableNotAbsolute) {
  TempDir temp;
  ScopedEnv env;
  env.Set("HOME", temp.Path());
  // An empty or relative value counts as unset, so the lookup falls back to .config under HOME.
  for (const char* value : {"", "relative/config"}) {
    SCOPED_TRACE(value);
    env.Set("XDG_CONFIG_HOME", value);
    EXPECT_EQ(platform::SettingsDir(), temp / ".config/Orvo/Doreza");
  }
  env.Unset("XDG_CONFIG_HOME");
  EXPECT_EQ(platform::SettingsDir(), temp / ".config/Orvo/Doreza");
}

TEST(SettingsDir, EmptyWhenAFileStandsInTheWay) {
  TempDir temp;
  ScopedEnv env;
  env.Set("XDG_CONFIG_HOME", temp.Path());
  std::ofstream(temp / "Orvo") << "a file";
  EXPECT_EQ(platform::SettingsDir(), "");
}

// The temporary folder may be shared between users, so the name carries the effective user ID:
// "Orvo-1000" for user 1000.
std::string OwnName() { return "Orvo-" + std::to_string(geteuid()); }

TEST(DownloadDir, UsesTheRuntimeFolderWhenThereIsOne) {
  TempDir temp;
  ScopedEnv env;
  env.Set("XDG_RUNTIME_DIR", temp.Path());
  // With an unusable TMPDIR, the test passes only if the runtime folder is what gets used.
  env.Set("TMPDIR", "/nonexistent");
  EXPECT_EQ(platform::DownloadDir(), temp / "Orvo");
  EXPECT_EQ(ModeOf(temp / "Orvo") & 0777, 0700u);
  EXPECT_EQ(platform::DownloadDir(), temp / "Orvo");
}

TEST(DownloadDir, ElseAUsersFolderInTheTempFolder) {
  TempDir temp;
  ScopedEnv env;
  env.Unset("XDG_RUNTIME_DIR");
  env.Set("TMPDIR", temp.Path());
  EXPECT_EQ(platform::DownloadDir(), temp / OwnName());
  EXPECT_EQ(ModeOf(temp / OwnName()) & 0777, 0700u);
  EXPECT_EQ(platform::DownloadDir(), temp / OwnName());
}

TEST(DownloadDir, RefusesAFolderSomeoneElseCouldHavePlanted) {
  struct Planted {
    const char* name;
    void (*plant)(const std::string& path, const std::string& elsewhere);
  };
  const Planted cases[] = {
      {"link to a folder",
       [](const std::string& path, const std::string& elsewhere) {
         ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
       }},
      {"dangling link",
       [](const std::string& path, const std::string& elsewhere) {
         // A dangling link looks missing to stat, yet its name is taken.
         ASSERT_EQ(symlink((elsewhere + "/none").c_str(), path.c_str()), 0);
       }},
      {"file",
       [](const std::string& path, const std::string&) {
         std::ofstream(path) << "x";
       }},
      {"folder others can write to",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
         // mkdir's mode is cut down by the umask, so chmod is needed to get 0777 for certain.
         ASSERT_EQ(chmod(path.c_str(), 0777), 0);
       }},
  };
  for (const Planted& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh folders for each case keep one planted entry from blocking the next.
    TempDir temp, elsewhere;
    ScopedEnv env;
    env.Unset("XDG_RUNTIME_DIR");
    env.Set("TMPDIR", temp.Path());
    c.plant(temp / OwnName(), elsewhere.Path());
    EXPECT_EQ(platform::DownloadDir(), "");
  }
}

// The rules both systems share, for what only the macOS lookup gives them:
// a temporary folder named with a trailing slash.
TEST(FolderRules, BasesJoinWithOrWithoutTrailingSlashes) {
  using platform::common::JoinPath;
  EXPECT_EQ(JoinPath("/var/folders/x/T/", "Orvo"), "/var/folders/x/T/Orvo");
  EXPECT_EQ(JoinPath("/var/folders/x/T//", "Orvo"), "/var/folders/x/T/Orvo");
  EXPECT_EQ(JoinPath("/home/u", ".config"), "/home/u/.config");
  EXPECT_EQ(JoinPath("/", "Orvo"), "/Orvo");
}

TEST(FolderRules, RelativePathsAreNeverCreated) {
  // A relative path would depend on the current directory, so it is refused, as is an empty one.
  EXPECT_FALSE(platform::common::MakeFolders("Orvo/Doreza"));
  EXPECT_FALSE(platform::common::IsPrivateFolder("Orvo"));
  EXPECT_FALSE(platform::common::MakeFolders(""));
}

TEST(FolderRules, RemovingADownloadNeverRemovesATree) {
  TempDir dir;
  std::ofstream(dir / "file") << "x";
  ASSERT_EQ(mkdir((dir / "tree").c_str(), 0700), 0);
  std::ofstream(dir / "tree/inside") << "x";
  ASSERT_EQ(mkdir((dir / "empty").c_str(), 0700), 0);
  // The file and the empty folder go, the folder with something in it stays, and a missing name
  // does no harm.
  for (const char* name : {"file", "tree", "empty", "missing"}) {
    platform::common::RemoveFile(dir / name);
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"tree"});
  EXPECT_TRUE(std::ifstream(dir / "tree/inside").good());
}

}  // namespace
