#include "platform/pkgsig/xar_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/pkgsig/xar_xml.h"

namespace pkgsig {
namespace {

constexpr uint32_t kMagic = 0x78617221;  // "xar!"
constexpr uint16_t kBaseHeaderSize = 28;
constexpr size_t kChunk = 65536;
// No real signature comes near this; larger is a damaged table of contents.
constexpr uint64_t kMaxSignatureBytes = 65536;
// Deeper nesting than any package needs; bounds the recursion.
constexpr int kMaxDepth = 64;

struct Header {
  uint16_t size = 0;
  uint64_t tocCompressed = 0;
  uint64_t tocUncompressed = 0;
  DigestKind digest = DigestKind::Sha1;
};

uint64_t BigEndian(const uint8_t* p, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

std::optional<Header> ReadHeader(ByteSource& source) {
  uint8_t raw[kBaseHeaderSize];
  if (source.Size() < kBaseHeaderSize || !source.Read(0, raw, sizeof raw)) {
    return std::nullopt;
  }
  if (BigEndian(raw, 4) != kMagic) return std::nullopt;
  Header header;
  header.size = static_cast<uint16_t>(BigEndian(raw + 4, 2));
  if (BigEndian(raw + 6, 2) != 1) return std::nullopt;
  header.tocCompressed = BigEndian(raw + 8, 8);
  header.tocUncompressed = BigEndian(raw + 16, 8);
  const uint64_t algorithm = BigEndian(raw + 24, 4);
  if (header.size < kBaseHeaderSize || header.size > source.Size()) {
    return std::nullopt;
  }

  std::optional<DigestKind> digest;
  if (algorithm == 1) {
    digest = DigestKind::Sha1;
  } else if (algorithm == 4) {
    digest = DigestKind::Sha512;
  } else if (algorithm == 3 && header.size == kBaseHeaderSize) {
    // Apple's numbering: 3 is SHA-256 when no name follows.
    digest = DigestKind::Sha256;
  } else if (algorithm == 3) {
    // Otherwise 3 means "named after the header": a NUL-terminated name
    // padded to a multiple of four.
    if (header.size % 4 != 0) return std::nullopt;
    std::string name(header.size - kBaseHeaderSize, '\0');
    if (!source.Read(kBaseHeaderSize, name.data(), name.size())) {
      return std::nullopt;
    }
    const size_t end = name.find('\0');
    if (end == std::string::npos) return std::nullopt;
    name.resize(end);
    digest = DigestByName(name);
  }
  // 0 (none) and 2 (MD5) leave the table of contents unprotected.
  if (!digest) return std::nullopt;
  header.digest = *digest;

  const uint64_t rest = source.Size() - header.size;
  if (header.tocCompressed == 0 || header.tocCompressed > rest) {
    return std::nullopt;
  }
  if (header.tocUncompressed == 0 || header.tocUncompressed > kMaxTocBytes) {
    return std::nullopt;
  }
  return header;
}

struct InflateStream {
  z_stream z{};
  bool ready = false;
  explicit InflateStream(int windowBits) {
    ready = inflateInit2(&z, windowBits) == Z_OK;
  }
  ~InflateStream() {
    if (ready) inflateEnd(&z);
  }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
};

// Inflates `length` bytes at `offset` into exactly `expected` bytes, feeding
// the compressed bytes to `digester` on the way when one is given. False
// unless the stream ends exactly at the end of its input with that output.
// The output grows with what actually inflates, never ahead of it from the
// announced length.
bool InflateExact(ByteSource& source, uint64_t offset, uint64_t length,
                  int windowBits, std::string& out, uint64_t expected,
                  Digester* digester) {
  InflateStream stream(windowBits);
  if (!stream.ready) return false;
  out.clear();
  std::vector<uint8_t> input(kChunk);
  std::vector<uint8_t> output(kChunk);
  uint64_t done = 0;
  int status = Z_OK;
  while (done < length && status == Z_OK) {
    const size_t take =
        static_cast<size_t>(std::min<uint64_t>(kChunk, length - done));
    if (!source.Read(offset + done, input.data(), take)) return false;
    if (digester) digester->Update(input.data(), take);
    done += take;
    stream.z.next_in = input.data();
    stream.z.avail_in = static_cast<uInt>(take);
    for (;;) {
      stream.z.next_out = output.data();
      stream.z.avail_out = static_cast<uInt>(output.size());
      status = inflate(&stream.z, Z_NO_FLUSH);
      // No progress without more input: fetch the next chunk.
      if (status == Z_BUF_ERROR && stream.z.avail_in == 0) status = Z_OK;
      if (status != Z_OK && status != Z_STREAM_END) return false;
      const size_t produced = output.size() - stream.z.avail_out;
      if (produced > expected - out.size()) return false;
      out.append(reinterpret_cast<const char*>(output.data()), produced);
      if (status == Z_STREAM_END) break;
      if (stream.z.avail_in == 0 && stream.z.avail_out != 0) break;
    }
    if (status == Z_STREAM_END && stream.z.avail_in > 0) return false;
  }
  return status == Z_STREAM_END && done == length && out.size() == expected;
}

bool DecodeHex(const std::string& text, size_t bytes,
               std::vector<uint8_t>& out) {
  if (text.size() != bytes * 2) return false;
  out.assign(bytes, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      return false;
    }
    out[i / 2] = static_cast<uint8_t>((out[i / 2] << 4) | v);
  }
  return true;
}

// Heap offsets in the table of contents count from the end of the table.
struct Heap {
  uint64_t start = 0;
  uint64_t size = 0;
  bool Locate(uint64_t offset, uint64_t length, Extent& out) const {
    if (offset > size || length > size - offset) return false;
    out.offset = start + offset;
    out.length = length;
    return true;
  }
};

bool DigestOf(ByteSource& source, const Extent& extent, DigestKind kind,
              std::vector<uint8_t>& out) {
  auto digester = Digester::Make(kind);
  std::vector<uint8_t> chunk(
      static_cast<size_t>(std::min<uint64_t>(kChunk, extent.length)));
  for (uint64_t done = 0; done < extent.length;) {
    const size_t take =
        static_cast<size_t>(std::min<uint64_t>(kChunk, extent.length - done));
    if (!source.Read(extent.offset + done, chunk.data(), take)) return false;
    digester->Update(chunk.data(), take);
    done += take;
  }
  out = digester->Finish();
  return true;
}

// <offset> and <size> (or <length>) of a heap item.
bool HeapItem(const xmlNode* node, const char* lengthName, const Heap& heap,
              Extent& out) {
  xmlNode* offset = nullptr;
  xmlNode* length = nullptr;
  uint64_t offsetValue = 0;
  uint64_t lengthValue = 0;
  return xml::OnlyChild(node, "offset", offset) &&
         xml::OnlyChild(node, lengthName, length) &&
         xml::Number(offset, offsetValue) && xml::Number(length, lengthValue) &&
         heap.Locate(offsetValue, lengthValue, out);
}

// The checksum the table of contents gives for the data at `extent`; it is
// compared with the data only once the signatures have been checked.
bool ArchivedChecksum(const xmlNode* node, const Extent& extent,
                      std::vector<ChecksummedExtent>& out) {
  xmlNode* checksum = nullptr;
  std::string style;
  std::string hex;
  if (!xml::OnlyChild(node, "archived-checksum", checksum) ||
      !xml::Attribute(checksum, "style", style) || !xml::Text(checksum, hex)) {
    return false;
  }
  ChecksummedExtent item;
  item.extent = extent;
  const auto kind = DigestByName(style);
  if (!kind || !DecodeHex(hex, DigestLength(*kind), item.expected)) {
    return false;
  }
  item.kind = *kind;
  out.push_back(std::move(item));
  return true;
}

// productbuild writes a file's <name> more than once. Copies that agree say
// one thing; copies that differ leave open which file this is.
bool FileName(const xmlNode* node, std::string& name) {
  const std::vector<xmlNode*> names = xml::Children(node, "name");
  if (names.empty() || !xml::Text(names.front(), name)) return false;
  std::string copy;
  for (size_t i = 1; i < names.size(); ++i) {
    if (!xml::Text(names[i], copy) || copy != name) return false;
  }
  return true;
}

bool ReadFiles(const xmlNode* parent, const Heap& heap,
               std::vector<std::string>& path, int depth, Archive& archive) {
  if (depth > kMaxDepth) return false;
  for (xmlNode* node : xml::Children(parent, "file")) {
    std::string name;
    if (!FileName(node, name)) return false;
    path.push_back(name);

    xmlNode* data = nullptr;
    if (!xml::OptionalChild(node, "data", data)) return false;
    if (data) {
      ArchiveFile file;
      file.path = path;
      xmlNode* size = nullptr;
      xmlNode* encoding = nullptr;
      if (!HeapItem(data, "length", heap, file.data) ||
          !xml::OnlyChild(data, "size", size) ||
          !xml::Number(size, file.size) ||
          !xml::OptionalChild(data, "encoding", encoding) ||
          (encoding && !xml::Attribute(encoding, "style", file.encoding)) ||
          !ArchivedChecksum(data, file.data, archive.checksummed)) {
        return false;
      }
      archive.files.push_back(std::move(file));
    }
    // Extended attributes live in the heap too and are as open to change.
    for (xmlNode* ea : xml::Children(node, "ea")) {
      Extent extent;
      if (!HeapItem(ea, "length", heap, extent) ||
          !ArchivedChecksum(ea, extent, archive.checksummed)) {
        return false;
      }
    }
    if (!ReadFiles(node, heap, path, depth + 1, archive)) return false;
    path.pop_back();
  }
  return true;
}

bool ReadSignature(ByteSource& source, const xmlNode* node, const Heap& heap,
                   ArchiveSignature& out) {
  Extent extent;
  if (!xml::Attribute(node, "style", out.style) ||
      !HeapItem(node, "size", heap, extent) ||
      extent.length > kMaxSignatureBytes) {
    return false;
  }
  out.bytes.resize(static_cast<size_t>(extent.length));
  if (!source.Read(extent.offset, out.bytes.data(), out.bytes.size())) {
    return false;
  }
  // KeyInfo is in the XML signature namespace; names are matched locally.
  for (xmlNode* keyInfo : xml::Children(node, "KeyInfo")) {
    for (xmlNode* x509 : xml::Children(keyInfo, "X509Data")) {
      for (xmlNode* cert : xml::Children(x509, "X509Certificate")) {
        std::string text;
        if (!xml::Text(cert, text)) return false;
        out.certificates.push_back(std::move(text));
      }
    }
  }
  return true;
}

}  // namespace

FileSource::FileSource(const std::string& path) {
  do {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  TakeRegularFile();
}

FileSource::FileSource(int descriptor) {
  fd_ = descriptor < 0 ? -1 : fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  TakeRegularFile();
}

void FileSource::TakeRegularFile() {
  struct stat info {};
  if (fd_ >= 0 && (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) {
    close(fd_);
    fd_ = -1;
  }
  if (fd_ >= 0) size_ = static_cast<uint64_t>(info.st_size);
}

FileSource::~FileSource() {
  if (fd_ >= 0) close(fd_);
}

bool FileSource::Read(uint64_t offset, void* out, size_t length) {
  if (fd_ < 0 || offset > size_ || length > size_ - offset) return false;
  auto* bytes = static_cast<uint8_t*>(out);
  while (length > 0) {
    const ssize_t got = pread(fd_, bytes, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    offset += static_cast<uint64_t>(got);
    length -= static_cast<size_t>(got);
  }
  return true;
}

bool MemorySource::Read(uint64_t offset, void* out, size_t length) {
  if (offset > size_ || length > size_ - offset) return false;
  if (length > 0) std::memcpy(out, data_ + offset, length);
  return true;
}

std::optional<Archive> ReadArchive(ByteSource& source) {
  const auto header = ReadHeader(source);
  if (!header) return std::nullopt;

  Archive archive;
  archive.tocDigest = header->digest;
  auto tocDigester = Digester::Make(header->digest);
  std::string tocText;
  if (!InflateExact(source, header->size, header->tocCompressed, MAX_WBITS,
                    tocText, header->tocUncompressed, tocDigester.get())) {
    return std::nullopt;
  }
  const std::vector<uint8_t> tocDigest = tocDigester->Finish();

  const xml::Doc doc = xml::Parse(tocText);
  if (!doc) return std::nullopt;
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  xmlNode* toc = nullptr;
  if (!xml::Is(root, "xar") || !xml::OnlyChild(root, "toc", toc)) {
    return std::nullopt;
  }

  Heap heap;
  heap.start = header->size + header->tocCompressed;
  heap.size = source.Size() - heap.start;

  // The table of contents names the checksum that covers it; it must be the
  // header's algorithm and agree with what was just computed.
  xmlNode* checksum = nullptr;
  std::string style;
  Extent stored;
  if (!xml::OnlyChild(toc, "checksum", checksum) ||
      !xml::Attribute(checksum, "style", style) ||
      DigestByName(style) != header->digest ||
      !HeapItem(checksum, "size", heap, stored) ||
      stored.length != DigestLength(header->digest)) {
    return std::nullopt;
  }
  archive.tocChecksum.resize(static_cast<size_t>(stored.length));
  if (!source.Read(stored.offset, archive.tocChecksum.data(),
                   archive.tocChecksum.size()) ||
      archive.tocChecksum != tocDigest) {
    return std::nullopt;
  }

  for (xmlNode* node : xml::Children(toc, "signature")) {
    ArchiveSignature signature;
    if (!ReadSignature(source, node, heap, signature)) return std::nullopt;
    archive.signatures.push_back(std::move(signature));
  }
  for (xmlNode* node : xml::Children(toc, "x-signature")) {
    ArchiveSignature signature;
    if (!ReadSignature(source, node, heap, signature)) return std::nullopt;
    archive.xSignatures.push_back(std::move(signature));
  }

  std::vector<std::string> path;
  if (!ReadFiles(toc, heap, path, 0, archive)) {
    return std::nullopt;
  }
  return archive;
}

bool ChecksumsMatch(ByteSource& source, const Archive& archive) {
  // Every byte hashed is a byte of the file, at most once: stretches that
  // overlap cannot make a small package cost unbounded hashing. A stretch
  // listed twice with the same checksum (data shared by identical files) is
  // hashed once.
  std::vector<const ChecksummedExtent*> items;
  for (const ChecksummedExtent& item : archive.checksummed) {
    items.push_back(&item);
  }
  std::sort(items.begin(), items.end(), [](const auto* a, const auto* b) {
    return a->extent.offset != b->extent.offset
               ? a->extent.offset < b->extent.offset
               : a->extent.length < b->extent.length;
  });
  std::vector<uint8_t> actual;
  const ChecksummedExtent* last = nullptr;
  for (const ChecksummedExtent* item : items) {
    // An empty stretch costs nothing and overlaps nothing.
    if (item->extent.length == 0) {
      if (!DigestOf(source, item->extent, item->kind, actual) ||
          actual != item->expected) {
        return false;
      }
      continue;
    }
    if (last != nullptr) {
      const Extent& before = last->extent;
      const bool same = item->extent.offset == before.offset &&
                        item->extent.length == before.length;
      if (same && item->kind == last->kind &&
          item->expected == last->expected) {
        continue;
      }
      if (item->extent.offset < before.offset + before.length) return false;
    }
    if (!DigestOf(source, item->extent, item->kind, actual) ||
        actual != item->expected) {
      return false;
    }
    last = item;
  }
  return true;
}

std::optional<Archive> ReadSoundArchive(ByteSource& source) {
  std::optional<Archive> archive = ReadArchive(source);
  if (!archive || !ChecksumsMatch(source, *archive)) return std::nullopt;
  return archive;
}

std::optional<std::string> ExtractFile(ByteSource& source,
                                       const ArchiveFile& file, size_t cap) {
  if (file.size > cap) return std::nullopt;
  std::string out;
  if (file.encoding == "application/x-gzip") {
    // Despite the name, the data is a zlib stream; gzip framing is accepted
    // too (32 asks zlib to tell the two apart).
    if (!InflateExact(source, file.data.offset, file.data.length,
                      MAX_WBITS + 32, out, file.size, nullptr)) {
      return std::nullopt;
    }
    return out;
  }
  if (!file.encoding.empty() && file.encoding != "application/octet-stream") {
    return std::nullopt;
  }
  if (file.data.length != file.size) return std::nullopt;
  out.resize(static_cast<size_t>(file.size));
  if (!source.Read(file.data.offset, out.data(), out.size())) {
    return std::nullopt;
  }
  return out;
}

}  // namespace pkgsig
