// The checksum algorithms an installer package may name, behind one small
// interface so the archive reader builds with OpenSSL here and with the
// system's CommonCrypto on macOS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace pkgsig {

enum class DigestKind { Sha1, Sha256, Sha512 };

// "sha1" (or "sha"), "sha256" or "sha512" in any case, as the table of
// contents spells them. MD5 and "none" are refused: a checksum that can be
// forged protects nothing.
std::optional<DigestKind> DigestByName(std::string_view name);
size_t DigestLength(DigestKind kind);

class Digester {
 public:
  static std::unique_ptr<Digester> Make(DigestKind kind);
  virtual ~Digester() = default;
  virtual void Update(const void* data, size_t length) = 0;
  virtual std::vector<uint8_t> Finish() = 0;
};

}  // namespace pkgsig
