// TakeDownload: a finished download becomes one private, read-only copy
// that every check reads and the installer is handed; the download itself
// is gone whatever happens.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Reads with pread from offset 0, so it neither depends on the descriptor's position nor moves it,
// and repeated calls see the whole file. A read error ends the loop just like the end of the file,
// so it shows up as short content.
std::string ReadAll(int fd) {
  std::string out;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) return out;
    out.append(buffer, static_cast<size_t>(n));
    at += n;
  }
}

std::string Write(const TempDir& dir, const std::string& name,
                  const std::string& data) {
  std::ofstream(dir / name, std::ios::binary) << data;
  return dir / name;
}

// Uses lstat so that a link would be reported as itself, and keeps the set-ID and sticky bits in
// the comparison.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(TakeDownload, CopiesPrivatelyAndRemovesDownload) {
  TempDir dir;
  const std::string downloaded = Write(dir, "Doreza-1.3.0.pkg", "package");
  platform::PackageFile package = platform::TakeDownload(downloaded);
  ASSERT_TRUE(package.IsOpen());
  EXPECT_FALSE(fs::exists(downloaded));
  const fs::path taken(package.Path());
  EXPECT_EQ(taken.filename(), "Doreza-1.3.0.pkg");
  // The copy keeps its file name but sits one level deeper, in a new folder beside the download:
  // dir/<private folder>/Doreza-1.3.0.pkg.
  EXPECT_EQ(taken.parent_path().parent_path(), fs::path(dir.Path()));
  EXPECT_EQ(ModeOf(taken.parent_path()), 0700u);
  EXPECT_EQ(ModeOf(taken), 0400u);
  EXPECT_EQ(ReadAll(package.Descriptor()), "package");

  // Whatever is written to the download's name later (a second or late
  // download) is not the package taken.
  Write(dir, "Doreza-1.3.0.pkg", "another");
  EXPECT_EQ(ReadAll(package.Descriptor()), "package");
  // Reading by path as well shows that the copy's name still leads to the same content as the
  // descriptor.
  std::ifstream copy(taken, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "package");

  platform::DiscardPackage(package);
  EXPECT_FALSE(package.IsOpen());
  EXPECT_FALSE(fs::exists(taken));
  // Discarding closes the descriptor and removes both the copy and the private folder made for it.
  EXPECT_FALSE(fs::exists(taken.parent_path()));
}

TEST(TakeDownload, RefusesWhatIsNotAPlainFileAndLeavesNothing) {
  TempDir dir;
  const std::string target = Write(dir, "elsewhere", "someone else's");
  fs::create_symlink(target, dir / "link.pkg");
  fs::create_directory(dir / "folder.pkg");
  struct Row {
    const char* name;
    std::string path;
  };
  // In the last row, a C string would end at the NUL and name the target, a plain file that could
  // be taken. The check on the target below would then fail.
  const Row rows[] = {
      {"symbolic link", dir / "link.pkg"},
      {"folder", dir / "folder.pkg"},
      {"missing", dir / "missing.pkg"},
      {"empty path", ""},
      {"path with NUL", target + std::string("\0.pkg", 5)},
  };
  for (const Row& row : rows) {
    platform::PackageFile package = platform::TakeDownload(row.path);
    EXPECT_FALSE(package.IsOpen()) << row.name;
  }
  // The link is gone, not what it pointed at; no private folder is left.
  EXPECT_FALSE(fs::is_symlink(dir / "link.pkg"));
  EXPECT_TRUE(fs::exists(target));
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    // rfind with position 0 matches only at the start of the name, so this looks for the prefix
    // "package-".
    EXPECT_EQ(entry.path().filename().string().rfind("package-", 0),
              std::string::npos)
        << entry.path();
  }
}

TEST(TakeDownload, EmptyDownloadIsTakenAsIs) {
  TempDir dir;
  platform::PackageFile package =
      platform::TakeDownload(Write(dir, "empty.pkg", ""));
  // Taking a file does not judge its content: zero bytes still give an open package.
  ASSERT_TRUE(package.IsOpen());
  EXPECT_EQ(ReadAll(package.Descriptor()), "");
  platform::DiscardPackage(package);
}

}  // namespace
