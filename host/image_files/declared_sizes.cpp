#include "host/image_files/declared_sizes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>

namespace host {
namespace {

// The first bytes of a file, where every header below lives.
std::string Head(const std::string& path, size_t bytes) {
  std::ifstream in(path, std::ios::binary);
  std::string head(bytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(bytes));
  head.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return head;
}

uint64_t FileLength(std::ifstream& in) {
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  in.seekg(0);
  return end > 0 ? static_cast<uint64_t>(end) : 0;
}

// Unsigned integers of `bytes` bytes at `at`, in either byte order; 0 past
// the end of what was read.
struct Bytes {
  const std::string& data;
  bool big = false;

  uint64_t Get(size_t at, int bytes) const {
    if (at + static_cast<size_t>(bytes) > data.size()) return 0;
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      const auto byte = static_cast<unsigned char>(
          data[at + static_cast<size_t>(big ? i : bytes - 1 - i)]);
      value = value << 8 | byte;
    }
    return value;
  }
  uint64_t U8(size_t at) const { return Get(at, 1); }
  uint64_t U16(size_t at) const { return Get(at, 2); }
  uint64_t U32(size_t at) const { return Get(at, 4); }
  uint64_t U64(size_t at) const { return Get(at, 8); }
};

uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Samples stored as `bits` each under a packing that puts `perWord` of
// them in a 32-bit word (0: bits run across words).
uint64_t PackedBytes(uint64_t samples, uint64_t bits, uint64_t perWord) {
  if (perWord > 0) return CeilDiv(samples, perWord) * 4;
  return samples * bits / 8;
}

// Samples per pixel for a DPX image element's descriptor; 0 when unknown.
uint64_t DpxChannels(uint64_t descriptor) {
  if (descriptor >= 1 && descriptor <= 8) return 1;
  if (descriptor == 50 || descriptor == 102) return 3;
  if (descriptor == 51 || descriptor == 52 || descriptor == 103) return 4;
  if (descriptor == 100) return 2;  // 4:2:2, two samples a pixel
  if (descriptor == 101) return 3;
  if (descriptor >= 150 && descriptor <= 156) return descriptor - 148;
  return 0;
}

uint64_t DpxBytes(const std::string& head) {
  const bool big = head.compare(0, 4, "SDPX") == 0;
  if (!big && head.compare(0, 4, "XPDS") != 0) return 0;
  const Bytes b{head, big};
  // The first image element.
  const uint64_t width = b.U32(772), lines = b.U32(776);
  const uint64_t channels = DpxChannels(b.U8(800));
  const uint64_t bits = b.U8(803), packing = b.U16(804);
  const uint64_t encoding = b.U16(806);
  uint64_t offset = b.U32(808);
  if (offset == 0 || offset == 0xffffffffu) offset = b.U32(4);
  if (encoding != 0 || channels == 0 || width == 0 || lines == 0 ||
      width > 0xffffff || lines > 0xffffff) {
    return 0;
  }
  const uint64_t samples = width * lines * channels;
  // Filled (methods A and B): 10-bit samples three to a word, 12-bit ones
  // in 16 bits each; packed: every bit used.
  const bool filled = packing == 1 || packing == 2;
  uint64_t perWord = 0;
  if (bits == 10 && filled) perWord = 3;
  if (bits == 12 && filled) perWord = 2;
  if (bits != 1 && bits != 8 && bits != 10 && bits != 12 && bits != 16 &&
      bits != 32 && bits != 64) {
    return 0;
  }
  return offset + PackedBytes(samples, bits, perWord);
}

uint64_t CineonBytes(const std::string& head) {
  Bytes b{head, true};
  if (b.U32(0) != 0x802a5fd7) {
    b.big = false;
    if (b.U32(0) != 0x802a5fd7) return 0;
  }
  const uint64_t offset = b.U32(4);
  const uint64_t channels = b.U8(193);
  if (channels == 0 || channels > 8) return 0;
  // Each channel's size and depth (28 bytes each from 196); they must
  // agree for one rule to cover them.
  const uint64_t bits = b.U8(198), width = b.U32(200), lines = b.U32(204);
  for (uint64_t c = 1; c < channels; ++c) {
    const size_t at = 196 + 28 * c;
    if (b.U8(at + 2) != bits || b.U32(at + 4) != width ||
        b.U32(at + 8) != lines) {
      return 0;
    }
  }
  if (bits == 0 || bits > 32 || width == 0 || lines == 0 ||
      width > 0xffffff || lines > 0xffffff) {
    return 0;
  }
  const uint64_t samples = width * lines * channels;
  // Packing: 0 every bit used; 1-2 each sample on 8-bit boundaries, 3-4 on
  // 16-bit ones; 5-6 as many as fit in a 32-bit word.
  const uint64_t packing = b.U8(681);
  if (packing == 1 || packing == 2) return offset + samples * CeilDiv(bits, 8);
  if (packing == 3 || packing == 4) {
    return offset + samples * 2 * CeilDiv(bits, 16);
  }
  if (packing == 5 || packing == 6) {
    return offset + PackedBytes(samples, bits, 32 / bits);
  }
  return offset + PackedBytes(samples, bits, 0);
}

uint64_t TargaBytes(const std::string& head) {
  if (head.size() < 18) return 0;
  const Bytes b{head, false};
  const uint64_t type = b.U8(2);
  // 1 colour-mapped, 2 true colour, 3 grey; 9 to 11 are run-length coded.
  if (type < 1 || type > 3) return 0;
  const uint64_t map = b.U8(1) == 1 ? b.U16(5) * CeilDiv(b.U8(7), 8) : 0;
  const uint64_t pixels = b.U16(12) * b.U16(14);
  return 18 + b.U8(0) + map + pixels * CeilDiv(b.U8(16), 8);
}

uint64_t BmpBytes(const std::string& head) {
  if (head.compare(0, 2, "BM") != 0) return 0;
  const Bytes b{head, false};
  const uint64_t offset = b.U32(10);
  const uint64_t dib = b.U32(14);
  uint64_t width = 0, height = 0, bits = 0, compression = 0;
  if (dib == 12) {  // the OS/2 header
    width = b.U16(18);
    height = b.U16(20);
    bits = b.U16(24);
  } else {
    width = b.U32(18);
    const auto signedHeight = static_cast<int32_t>(b.U32(22));
    height = static_cast<uint64_t>(std::llabs(signedHeight));
    bits = b.U16(28);
    compression = b.U32(30);
  }
  // 0 plain, 3 and 6 plain with bit fields; the others are compressed.
  if (compression != 0 && compression != 3 && compression != 6) return 0;
  if (width == 0 || height == 0 || bits == 0 || width > 0x7fffffff) return 0;
  const uint64_t stride = CeilDiv(width * bits, 32) * 4;
  return offset + stride * (height - 1) + CeilDiv(width * bits, 8);
}

}  // namespace

uint64_t UncompressedBytesNeeded(const std::string& path,
                                 const std::string& format) {
  if (format == "dpx") return DpxBytes(Head(path, 1024));
  if (format == "cineon") return CineonBytes(Head(path, 1024));
  if (format == "targa") return TargaBytes(Head(path, 18));
  if (format == "bmp") return BmpBytes(Head(path, 54));
  return 0;
}

int TiffPageCount(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return -1;
  const uint64_t length = FileLength(in);
  std::string head(16, '\0');
  in.read(head.data(), 16);
  if (in.gcount() < 8) return -1;
  Bytes b{head, false};
  if (head.compare(0, 2, "MM") == 0) {
    b.big = true;
  } else if (head.compare(0, 2, "II") != 0) {
    return -1;
  }
  const uint64_t version = b.U16(2);
  if (version != 42 && version != 43) return -1;
  const bool bigTiff = version == 43;
  uint64_t next = bigTiff ? b.U64(8) : b.U32(4);
  const int countBytes = bigTiff ? 8 : 2;
  const uint64_t entryBytes = bigTiff ? 20 : 12;
  const int offsetBytes = bigTiff ? 8 : 4;
  std::set<uint64_t> seen;
  int pages = 0;
  // A chain that loops back ends where it would repeat.
  while (next != 0 && seen.insert(next).second && pages < 1 << 20) {
    ++pages;
    std::string field(8, '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(next));
    in.read(field.data(), countBytes);
    if (next >= length || in.gcount() < countBytes) break;
    const uint64_t entries = Bytes{field, b.big}.Get(0, countBytes);
    const uint64_t at = next + static_cast<uint64_t>(countBytes) +
                        entries * entryBytes;
    if (entries > length || at + static_cast<uint64_t>(offsetBytes) > length) {
      break;
    }
    in.seekg(static_cast<std::streamoff>(at));
    in.read(field.data(), offsetBytes);
    next = Bytes{field, b.big}.Get(0, offsetBytes);
  }
  return pages;
}

std::string ExrHeaderProblem(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  const uint64_t length = FileLength(in);
  std::string head(8, '\0');
  in.read(head.data(), 8);
  if (in.gcount() < 8 || head.compare(0, 4, "\x76\x2f\x31\x01") != 0) {
    return "";
  }
  const bool multipart = (Bytes{head, false}.U32(4) & 0x1000) != 0;
  // A name or type name: at most 255 bytes and its terminating zero.
  const auto readName = [&](std::string& name) {
    name.clear();
    for (char c; in.get(c);) {
      if (c == '\0') return true;
      if (name.size() == 255) return false;
      name += c;
    }
    return false;
  };
  std::string name, type;
  bool headerStart = true;
  for (;;) {
    if (!readName(name)) return "its header runs past the end of the file";
    if (name.empty()) {
      // An empty header ends the list of a multi-part file; an empty name
      // ends a header.
      if (!multipart || headerStart) return "";
      headerStart = true;
      continue;
    }
    headerStart = false;
    if (!readName(type)) return "its header runs past the end of the file";
    std::string sizeBytes(4, '\0');
    in.read(sizeBytes.data(), 4);
    if (in.gcount() < 4) return "its header runs past the end of the file";
    const auto size =
        static_cast<int32_t>(Bytes{sizeBytes, false}.U32(0));
    const auto at = static_cast<uint64_t>(in.tellg());
    if (size < 0 || at + static_cast<uint64_t>(size) > length) {
      return "its attribute '" + name + "' declares " + std::to_string(size) +
             " bytes, more than the file's " + std::to_string(length) +
             " (damaged header?)";
    }
    in.seekg(size, std::ios::cur);
  }
}

}  // namespace host
