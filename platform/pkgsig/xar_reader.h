// Reader of xar archives, the container of macOS installer packages. It
// checks that the archive hangs together (header, table of contents and the
// checksums that tie them to the heap) and makes no trust decision: whether
// the signature is the maker's is the caller's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/pkgsig/xar_digest.h"

namespace pkgsig {

// Random access to an archive's bytes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Exactly `length` bytes from `offset`, or false.
  virtual bool Read(uint64_t offset, void* out, size_t length) = 0;
};

class FileSource final : public ByteSource {
 public:
  explicit FileSource(const std::string& path);
  // The file open at `descriptor`, through a descriptor of its own: the
  // caller's stays open and untouched.
  explicit FileSource(int descriptor);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t offset, void* out, size_t length) override;

 private:
  // Keeps fd_ only when it is a regular file, and notes its size.
  void TakeRegularFile();

  int fd_ = -1;
  uint64_t size_ = 0;
};

class MemorySource final : public ByteSource {
 public:
  MemorySource(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t offset, void* out, size_t length) override;

 private:
  const uint8_t* data_;
  size_t size_;
};

// A stretch of the archive file, in absolute file offsets.
struct Extent {
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct ArchiveSignature {
  std::string style;                       // "RSA" or, for x-signature, "CMS"
  // The signature from the heap. A CMS signature's space is reserved before
  // it is made, so its DER may be followed by zero padding.
  std::vector<uint8_t> bytes;
  std::vector<std::string> certificates;   // base64 DER, leaf first
};

struct ArchiveFile {
  // Names from the top of the archive down: {"Doreza.pkg", "PackageInfo"}.
  // Kept apart so that a name holding "/" cannot pose as a deeper path.
  std::vector<std::string> path;
  Extent data;
  uint64_t size = 0;         // length once decoded
  std::string encoding;      // "application/x-gzip", "application/octet-stream"
};

// A stretch of the heap and the checksum the table of contents gives for it.
struct ChecksummedExtent {
  Extent extent;
  DigestKind kind = DigestKind::Sha1;
  std::vector<uint8_t> expected;
};

struct Archive {
  DigestKind tocDigest = DigestKind::Sha1;
  // The checksum of the compressed table of contents, as stored in the heap
  // and checked against the table of contents itself: what signatures sign.
  std::vector<uint8_t> tocChecksum;
  std::vector<ArchiveSignature> signatures;    // <signature> elements
  std::vector<ArchiveSignature> xSignatures;   // <x-signature> elements
  // Files that carry data.
  std::vector<ArchiveFile> files;
  // Every file's data and extended attribute with its archived checksum,
  // not yet compared with the data.
  std::vector<ChecksummedExtent> checksummed;
};

inline constexpr uint64_t kMaxTocBytes = 16u << 20;

// The archive if its table of contents is sound: sane header and lengths, a
// table of contents that inflates and parses, a table-of-contents checksum
// that matches, and every heap item inside the heap. No file data is read:
// a caller that trusts the archive for its signature checks the signature
// first, then ChecksumsMatch. Otherwise nothing.
std::optional<Archive> ReadArchive(ByteSource& source);

// Whether every archived checksum matches the data it covers. Stretches of
// data that overlap are refused, so no byte is hashed twice and the bytes
// hashed never exceed the file's size.
bool ChecksumsMatch(ByteSource& source, const Archive& archive);

// ReadArchive and ChecksumsMatch together, for callers that look at the
// archive without a signature to check first.
std::optional<Archive> ReadSoundArchive(ByteSource& source);

// A file's decoded bytes, or nothing when it cannot be decoded, decodes to
// another length than the one recorded, or would exceed `cap` bytes.
std::optional<std::string> ExtractFile(ByteSource& source,
                                       const ArchiveFile& file, size_t cap);

}  // namespace pkgsig
