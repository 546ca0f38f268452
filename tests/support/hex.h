// Lower-case hex of bytes, and the SHA-256 of bytes in that form, as
// manifests and test expectations write them.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace testsupport {

inline std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

inline std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(),
             nullptr);
  return Hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace testsupport
