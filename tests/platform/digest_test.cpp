/*
 * Checks the SHA-256 of package files against known digests and against the one-shot Sha256Hex
 * helper. The tests write a file to a TempDir, open it as a PackageFile and compare the lowercase
 * hex that comes back. A file that cannot be opened or read must give an empty string.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/platform.h"
#include "tests/support/hex.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Sha256Hex;
using testsupport::TempDir;

std::string Write(const TempDir& dir, const std::string& name,
                  const std::string& data) {
  // The temporary stream closes at the end of this statement, so the data is on file before the
  // path is returned.
  std::ofstream(dir / name, std::ios::binary) << data;
  return dir / name;
}

// The digest of the file at `path`, opened as a package.
std::string Sha256File(const std::string& path) {
  return platform::Sha256File(
      platform::PackageFile(open(path.c_str(), O_RDONLY | O_CLOEXEC), path));
}

TEST(Sha256File, PublishedVectors) {
  TempDir dir;
  EXPECT_EQ(Sha256File(Write(dir, "empty", "")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256File(Write(dir, "abc", "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256File, ReadsTheOpenFileFromItsStart) {
  TempDir dir;
  const std::string path = Write(dir, "abc", "abc");
  platform::PackageFile package(open(path.c_str(), O_RDONLY | O_CLOEXEC),
                                path);
  char first = 0;
  // This moves the descriptor's offset to 1; hashing from there would cover only "bc".
  ASSERT_EQ(read(package.Descriptor(), &first, 1), 1);
  EXPECT_EQ(platform::Sha256File(package), Sha256Hex("abc"));
  EXPECT_EQ(platform::Sha256File(package), Sha256Hex("abc"));
}

TEST(Sha256File, FilesLongerThanOneChunkMatchAOneShotDigest) {
  TempDir dir;
  for (size_t size : {65535u, 65536u, 65537u, 3u * 65536u + 17u}) {
    SCOPED_TRACE(size);
    std::string data(size, '\0');
    // Since 65536 * 31 is a multiple of 256, the i / 65536 term is what makes blocks differ: byte
    // 0 is 0, byte 65536 is 1.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 31 + i / 65536);
    const std::string digest = Sha256File(Write(dir, "data", data));
    EXPECT_EQ(digest, Sha256Hex(data));
    EXPECT_EQ(digest.size(), 64u);
  }
}

TEST(Sha256File, EmptyWhenTheFileCannotBeRead) {
  TempDir dir;
  const std::string file = Write(dir, "file", "abc");
  EXPECT_EQ(Sha256File(dir / "missing"), "");
  EXPECT_EQ(Sha256File(dir.Path()), "");  // opens, but won't read
  EXPECT_EQ(platform::Sha256File(platform::PackageFile()), "");
}

}  // namespace
