// libFuzzer entry: arbitrary bytes through the archive reader, the
// package-metadata check and the signature check (certificates, the CMS
// signature and its timestamp token are all parsed from the input), which
// must reject them without reading outside the input, leaking or crashing.
//
// An input that starts with "TOC\n" is a table of contents in plain text, a
// NUL, then heap bytes: the harness wraps it in a header and a matching
// table-of-contents checksum, so that mutations reach the parsing behind
// the checksum, which raw mutations almost never get past. The seed
// corpus/wrapped-toc.txt is one; the .xar seeds come from make_seeds.
#include <openssl/evp.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/pkgsig/package_signature.h"
#include "platform/pkgsig/release_metadata.h"
#include "platform/pkgsig/xar_reader.h"

namespace {

void PutBigEndian(std::string& out, uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out += static_cast<char>((value >> (8 * i)) & 0xff);
  }
}

bool Wrap(const uint8_t* data, size_t size, std::string& archive) {
  constexpr char kPrefix[] = "TOC\n";
  if (size < 4 || std::memcmp(data, kPrefix, 4) != 0) return false;
  const std::string input(reinterpret_cast<const char*>(data) + 4, size - 4);
  const size_t split = input.find('\0');
  const std::string toc = input.substr(0, split);
  const std::string heap =
      split == std::string::npos ? "" : input.substr(split + 1);
  uLongf length = compressBound(static_cast<uLong>(toc.size()));
  std::string compressed(length, '\0');
  if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &length,
                reinterpret_cast<const Bytef*>(toc.data()),
                static_cast<uLong>(toc.size()), 6) != Z_OK) {
    return false;
  }
  compressed.resize(length);
  unsigned char digest[20];
  EVP_Digest(compressed.data(), compressed.size(), digest, nullptr,
             EVP_sha1(), nullptr);
  archive = "xar!";
  PutBigEndian(archive, 28, 2);
  PutBigEndian(archive, 1, 2);
  PutBigEndian(archive, compressed.size(), 8);
  PutBigEndian(archive, toc.size(), 8);
  PutBigEndian(archive, 1, 4);
  archive += compressed;
  archive.append(reinterpret_cast<const char*>(digest), sizeof digest);
  archive += heap;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string wrapped;
  if (Wrap(data, size, wrapped)) {
    data = reinterpret_cast<const uint8_t*>(wrapped.data());
    size = wrapped.size();
  }
  pkgsig::MemorySource source(data, size);
  const auto archive = pkgsig::ReadArchive(source);
  if (!archive) return 0;
  pkgsig::ChecksumsMatch(source, *archive);
  for (const pkgsig::ArchiveFile& file : archive->files) {
    pkgsig::ExtractFile(source, file, pkgsig::kMaxMetadataBytes);
  }
  pkgsig::MetadataNamesRelease(source, *archive, "example.orvo.doreza",
                               "1.3.0");
  // Real roots: what is parsed does not depend on them, and nothing built
  // by mutation chains to them. A fixed clock, so runs repeat.
  static const pkgsig::TrustBundle trust = [] {
    std::ifstream in(FUZZ_ROOTS, std::ios::binary);
    const std::string pem(std::istreambuf_iterator<char>(in), {});
    return std::move(*pkgsig::ReadTrustBundle(pem));
  }();
  pkgsig::SignaturesVerify(*archive, trust,
                           "Developer ID Installer: Orvo Test", 1735689600);
  return 0;
}
