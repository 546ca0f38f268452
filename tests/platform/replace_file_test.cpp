// Replacing a file as both tools do: the old file stays whole until the new
// one is complete, what the user set on it is kept, nothing of ours is
// left behind on any failure, and nothing of anyone else's is touched.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files/printable_name.h"
#include "platform/files/replace_file.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::files::FileReplacement;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Replace(const std::string& target, const std::string& text,
             std::string& error) {
  FileReplacement file;
  return file.Begin(target, error) &&
         file.Write(text.data(), text.size(), error) && file.Commit(error);
}

class ReplaceFile : public testing::Test {
 protected:
  std::string At(const std::string& name) const { return dir_ / name; }

  testsupport::TempDir dir_{"doreza-replace-file"};
};

// The new text lands under the name, with the old file's mode, through a
// symlink into its target; a new file gets the mode the umask leaves; and
// only the target is there afterwards.
TEST_F(ReplaceFile, ReplacesKeepingModeAndLinks) {
  std::string error;
  std::ofstream(At("kept.json")) << "old";
  fs::permissions(At("kept.json"), fs::perms::owner_read |
                                       fs::perms::owner_write |
                                       fs::perms::group_read);
  ASSERT_TRUE(Replace(At("kept.json"), "new", error)) << error;
  EXPECT_EQ(Contents(At("kept.json")), "new");
  EXPECT_EQ(fs::status(At("kept.json")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write |
                fs::perms::group_read);

  const mode_t mask = umask(027);
  ASSERT_TRUE(Replace(At("fresh.json"), "fresh", error)) << error;
  umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(At("fresh.json")).permissions()),
            0640u);

  fs::create_directory(At("real"));
  std::ofstream(At("real/target.json")) << "old";
  fs::create_symlink("real/target.json", At("link.json"));
  ASSERT_TRUE(Replace(At("link.json"), "through", error)) << error;
  EXPECT_TRUE(fs::is_symlink(At("link.json")));
  EXPECT_EQ(Contents(At("real/target.json")), "through");

  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{
                                "fresh.json", "kept.json", "link.json",
                                "real"}));
}

// A replaced file keeps its owner and group where the writer may set them,
// as `cp -p` does; a writer that may not never lends it set-ID bits.
TEST_F(ReplaceFile, KeepsTheOwnerWhereItMay) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand files to others";
  std::string error;
  const uid_t someone = 4321;
  const gid_t theirGroup = 4322;
  std::ofstream(At("theirs.exr")) << "old";
  ASSERT_EQ(chown(At("theirs.exr").c_str(), someone, theirGroup), 0);
  ASSERT_EQ(chmod(At("theirs.exr").c_str(), 06754), 0);
  ASSERT_TRUE(Replace(At("theirs.exr"), "new", error)) << error;
  struct stat st {};
  ASSERT_EQ(stat(At("theirs.exr").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, someone);
  EXPECT_EQ(st.st_gid, theirGroup);
  EXPECT_EQ(st.st_mode & 07777, 06754u);

  // A user who may write the file but not give it away becomes its owner,
  // without the set-ID bits that were meant for the old one.
  const uid_t nobody = 65534;
  ASSERT_EQ(chmod(dir_.Path().c_str(), 0777), 0);
  ASSERT_EQ(chmod(At("theirs.exr").c_str(), 06777), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string childError;
    const bool ok = setgid(nobody) == 0 && setuid(nobody) == 0 &&
                    Replace(At("theirs.exr"), "mine", childError);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(stat(At("theirs.exr").c_str(), &st), 0);
  EXPECT_EQ(Contents(At("theirs.exr")), "mine");
  EXPECT_EQ(st.st_uid, nobody);
  EXPECT_EQ(st.st_mode & 07777, 0777u);
}

// The temporary file is hidden beside the target, named for this process
// with a random part, readable by us alone, and gone when the replacement
// is given up or destroyed unfinished.
TEST_F(ReplaceFile, TemporaryIsOursAloneAndGoesUnlessCommitted) {
  std::string error;
  std::ofstream(At("out.png")) << "old";
  {
    FileReplacement file;
    ASSERT_TRUE(file.Begin(At("out.png"), error)) << error;
    const std::string name = fs::path(file.temporary()).filename().string();
    EXPECT_EQ(fs::path(file.temporary()).parent_path(), dir_.Path());
    EXPECT_EQ(name.rfind(".out.doreza-" + std::to_string(getpid()) + "-", 0),
              0u)
        << name;
    EXPECT_TRUE(name.ends_with(".png")) << name;
    EXPECT_EQ(platform::files::TemporaryOwner(name), getpid());
    EXPECT_EQ(fs::status(file.temporary()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    FileReplacement second;
    ASSERT_TRUE(second.Begin(At("out.png"), error)) << error;
    EXPECT_NE(second.temporary(), file.temporary());
    ASSERT_TRUE(file.Write("new", 3, error));
  }
  FileReplacement abandoned;
  ASSERT_TRUE(abandoned.Begin(At("out.png"), error)) << error;
  abandoned.Abandon();
  EXPECT_EQ(Contents(At("out.png")), "old");
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"out.png"}));
}

// A file someone put under the temporary name (replacing ours) is neither
// renamed over the target nor removed.
TEST_F(ReplaceFile, ForeignFileUnderTheTemporaryNameIsLeftAlone) {
  std::string error;
  std::ofstream(At("out.json")) << "old";
  std::ofstream(At("foreign")) << "someone else's";
  FileReplacement file;
  ASSERT_TRUE(file.Begin(At("out.json"), error)) << error;
  ASSERT_TRUE(file.Write("new", 3, error));
  const std::string temporary = file.temporary();
  fs::rename(At("foreign"), temporary);
  EXPECT_FALSE(file.Commit(error));
  EXPECT_NE(error.find("replaced or removed by another process"),
            std::string::npos)
      << error;
  EXPECT_EQ(Contents(At("out.json")), "old");
  EXPECT_EQ(Contents(temporary), "someone else's");
}

// Names of our temporary files, from this version and the one before, and
// names that only look like them.
TEST(TemporaryOwner, ReadsOurNamesOnly) {
  struct Case {
    const char* name;
    long owner;
  } const cases[] = {
      {".out.doreza-123-aB3xZ9.png", 123},
      {".out.doreza-123-aB3xZ9", 123},
      {".out.doreza-123.png", 123},
      {".a.b.doreza-7-000000.tar.gz", 7},
      {".out.doreza-123-short.png", 0},
      {".out.doreza-12ab.png", 0},
      {".out.doreza-.png", 0},
      {"out.doreza-123-aB3xZ9.png", 0},
      {".doreza-123-aB3xZ9.png", 0},
      {".out.doreza-123-aB3x!9.png", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::files::TemporaryOwner(c.name), c.owner) << c.name;
  }
}

// Those of a process that is gone are removed; a live one's, and files
// merely named like ours, stay.
TEST_F(ReplaceFile, StaleTemporariesOfDeadProcessesAreRemoved) {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  const std::string dead = ".o.doreza-" + std::to_string(child) + "-Ab12Cd.exr";
  const std::string alive =
      ".o.doreza-" + std::to_string(getpid()) + "-Ab12Cd.exr";
  for (const std::string& name : {dead, alive, std::string("o.doreza-1.exr")}) {
    std::ofstream(At(name)) << "partial";
  }
  platform::files::RemoveStaleTemporaries(dir_.Path());
  EXPECT_EQ(dir_.Entries(),
            (std::vector<std::string>{alive, "o.doreza-1.exr"}));
}

// What cannot be replaced is known before any work, with the system's
// reason.
TEST_F(ReplaceFile, RefusesWhatCannotBeReplaced) {
  fs::create_directory(At("folder"));
  std::ofstream(At("file")) << "x";
  ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);
  std::vector<std::string> made{"fifo", "file", "folder"};
  struct Case {
    std::string target, reason;
  };
  std::vector<Case> cases = {
      {At("folder"), "Is a directory"},
      {At("fifo"), "is a FIFO (named pipe), not a file"},
      {At("nowhere/out.json"), "No such file or directory"},
      {At("file/out.json"), "Not a directory"},
  };
  // A device node of our own (never the system's: as root a rename over
  // it would replace it); only root may make one.
  if (mknod(At("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    cases.push_back({At("null"), "is a device, not a file"});
    made.push_back("null");
  }
  for (const Case& c : cases) {
    const std::string why = platform::files::WhyNotReplaceable(c.target);
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.target << ": " << why;
    std::string error;
    EXPECT_FALSE(Replace(c.target, "x", error)) << c.target;
  }
  EXPECT_EQ(platform::files::WhyNotReplaceable(At("file")), "");
  EXPECT_EQ(platform::files::WhyNotReplaceable(At("new.json")), "");
  std::sort(made.begin(), made.end());
  EXPECT_EQ(dir_.Entries(), made);
  struct stat node {};
  if (stat(At("null").c_str(), &node) == 0) {
    EXPECT_TRUE(S_ISCHR(node.st_mode));
  }
}

// Inputs must be files: devices and FIFOs (also through a symlink) would be
// read for ever; folders and missing files say so.
TEST_F(ReplaceFile, InputsMustBeRegularFiles) {
  std::ofstream(At("file")) << "x";
  fs::create_symlink("/dev/zero", At("zero.png"));
  ASSERT_EQ(mkfifo(At("fifo.png").c_str(), 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = At("socket.png");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address),
            0);
  struct Case {
    std::string path, reason;
  } const cases[] = {
      {At("file"), ""},
      {At("missing"), "No such file or directory"},
      {dir_.Path(), "Is a directory"},
      {"/dev/zero", "is a device, not a file"},
      {At("zero.png"), "is a device, not a file"},
      {At("fifo.png"), "is a FIFO (named pipe), not a file"},
      {socketPath, "is a socket, not a file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::files::WhyNotRegularFile(c.path), c.reason) << c.path;
  }
  close(sock);
}

// A full disk fails the write with its reason; the old file stays whole and
// no temporary file is left, whether the disk fills during the writing or
// the temporary file cannot be made at all.
TEST(ReplaceFileOnFullDisk, FailsWithReasonKeepsOldFile) {
  testsupport::SmallDisk disk(64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  { std::ofstream(disk / "out.json") << "old"; }
  std::string error;
  FileReplacement file;
  ASSERT_TRUE(file.Begin(disk / "out.json", error)) << error;
  const std::string block(64 * 1024, 'x');
  EXPECT_FALSE(file.Write(block.data(), block.size(), error));
  EXPECT_EQ(error, "No space left on device");
  EXPECT_EQ(Contents(disk / "out.json"), "old");
  EXPECT_FALSE(fs::exists(file.temporary()));

  disk.Fill();
  error.clear();
  EXPECT_FALSE(Replace(disk / "out.json", "new", error));
  EXPECT_EQ(error, "No space left on device");
  EXPECT_EQ(Contents(disk / "out.json"), "old");
  std::vector<std::string> left;
  for (const auto& entry :
       fs::directory_iterator(fs::path(disk / "out.json").parent_path())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"filler", "out.json"}));
}

// Names with control characters stay on one line in messages.
TEST(Printable, EscapesControlCharactersOnly) {
  struct Case {
    std::string text, shown;
  } const cases[] = {
      {"plain/name é.png", "plain/name é.png"},
      {"two\nlines.png", "two\\nlines.png"},
      {"tab\there\rcr", "tab\\there\\rcr"},
      {std::string("nul\0bell\x07" "del\x7f", 13), "nul\\x00bell\\x07del\\x7f"},
      {"back\\slash", "back\\slash"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::files::Printable(c.text), c.shown);
  }
}

}  // namespace
