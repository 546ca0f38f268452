// The archive's file checksums are compared with the data only after the
// table of contents is read (and, by SignedByOrvo, its signatures checked),
// and never over more bytes than the file holds.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <utility>
#include <string>

#include "platform/pkgsig/xar_reader.h"
#include "tests/pkgsig/test_xar.h"
#include "tests/support/hex.h"

namespace {

const std::string kFirst(4096, 'A');
const std::string kSecond(4096, 'B');

// Counts the bytes read through it.
class CountingSource final : public pkgsig::ByteSource {
 public:
  explicit CountingSource(const std::string& bytes)
      : inner_(bytes.data(), bytes.size()) {}
  uint64_t Size() const override { return inner_.Size(); }
  bool Read(uint64_t offset, void* out, size_t length) override {
    read += length;
    return inner_.Read(offset, out, length);
  }
  uint64_t read = 0;

 private:
  pkgsig::MemorySource inner_;
};

// Two stored files, "First" then "Second"; `edit` changes the table of
// contents of the package.
std::string Package(const std::function<void(std::string&)>& edit = {}) {
  testxar::PackageSpec spec;
  spec.files = {{"First", kFirst, false}, {"Second", kSecond, false}};
  spec.editToc = edit;
  return testxar::BuildPackage(spec);
}

// Where the value of the first element `open` after `from` lies.
std::pair<size_t, size_t> ValueAt(const std::string& toc, size_t from,
                                  const std::string& open) {
  const size_t start = toc.find(open, from) + open.size();
  return {start, toc.find('<', start) - start};
}

// Points the second file's data at `length` bytes of the first file's,
// with the checksum those bytes have.
std::function<void(std::string&)> SecondReads(size_t length) {
  return [length](std::string& toc) {
    const auto [offsetAt, offsetLength] =
        ValueAt(toc, toc.find("<name>First</name>"), "<offset>");
    const std::string offset = toc.substr(offsetAt, offsetLength);
    const std::pair<std::string, std::string> edits[] = {
        {"<length>", std::to_string(length)},
        {"<offset>", offset},
        {"<archived-checksum style=\"sha1\">",
         testxar::ChecksumHex("sha1", kFirst.substr(0, length))},
    };
    for (const auto& [open, value] : edits) {
      const auto [at, size] =
          ValueAt(toc, toc.find("<name>Second</name>"), open);
      toc.replace(at, size, value);
    }
  };
}

TEST(XarChecksums, ReadingTheArchiveReadsNoFileData) {
  const std::string bytes = Package();
  CountingSource source(bytes);
  const auto archive = pkgsig::ReadArchive(source);
  ASSERT_TRUE(archive);
  EXPECT_LE(source.read, bytes.size() - kFirst.size() - kSecond.size());
  EXPECT_EQ(archive->checksummed.size(), 2u);
  EXPECT_TRUE(pkgsig::ChecksumsMatch(source, *archive));
  EXPECT_LE(source.read, bytes.size());
}

TEST(XarChecksums, StretchesMayBeSharedButNeverOverlap) {
  struct Row {
    const char* name;
    std::function<void(std::string&)> edit;
    bool sound;
  };
  const Row rows[] = {
      {"apart", {}, true},
      // Identical files stored once: the shared data is hashed once.
      {"second shares the first's data", SecondReads(kFirst.size()), true},
      {"second reads part of the first's data",
       SecondReads(kFirst.size() - 1), false},
  };
  for (const Row& row : rows) {
    const std::string bytes = Package(row.edit);
    CountingSource source(bytes);
    const auto archive = pkgsig::ReadArchive(source);
    ASSERT_TRUE(archive) << row.name;
    const uint64_t before = source.read;
    EXPECT_EQ(pkgsig::ChecksumsMatch(source, *archive), row.sound)
        << row.name;
    EXPECT_LE(source.read - before, bytes.size()) << row.name;
    EXPECT_EQ(pkgsig::ReadSoundArchive(source).has_value(), row.sound)
        << row.name;
  }
}

}  // namespace
