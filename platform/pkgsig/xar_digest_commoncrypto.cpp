// macOS: the archive checksums with the system's CommonCrypto.
#include <CommonCrypto/CommonDigest.h>

#include "platform/pkgsig/xar_digest.h"

// Installer packages still carry SHA-1 checksums, which the SDK marks as
// deprecated; reading them is the point here.
#pragma clang diagnostic ignored "-Wdeprecated-declarations"

namespace pkgsig {
namespace {

class CommonCryptoDigester final : public Digester {
 public:
  explicit CommonCryptoDigester(DigestKind kind) : kind_(kind) {
    switch (kind_) {
      case DigestKind::Sha1: CC_SHA1_Init(&sha1_); break;
      case DigestKind::Sha256: CC_SHA256_Init(&sha256_); break;
      case DigestKind::Sha512: CC_SHA512_Init(&sha512_); break;
    }
  }
  void Update(const void* data, size_t length) override {
    // CommonCrypto takes 32-bit lengths; feed larger blocks in pieces.
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (length > 0) {
      const CC_LONG take =
          length > 0x40000000u ? 0x40000000u : static_cast<CC_LONG>(length);
      switch (kind_) {
        case DigestKind::Sha1: CC_SHA1_Update(&sha1_, bytes, take); break;
        case DigestKind::Sha256: CC_SHA256_Update(&sha256_, bytes, take); break;
        case DigestKind::Sha512: CC_SHA512_Update(&sha512_, bytes, take); break;
      }
      bytes += take;
      length -= take;
    }
  }
  std::vector<uint8_t> Finish() override {
    std::vector<uint8_t> out(DigestLength(kind_));
    switch (kind_) {
      case DigestKind::Sha1: CC_SHA1_Final(out.data(), &sha1_); break;
      case DigestKind::Sha256: CC_SHA256_Final(out.data(), &sha256_); break;
      case DigestKind::Sha512: CC_SHA512_Final(out.data(), &sha512_); break;
    }
    return out;
  }

 private:
  DigestKind kind_;
  CC_SHA1_CTX sha1_{};
  CC_SHA256_CTX sha256_{};
  CC_SHA512_CTX sha512_{};
};

}  // namespace

std::unique_ptr<Digester> Digester::Make(DigestKind kind) {
  return std::make_unique<CommonCryptoDigester>(kind);
}

}  // namespace pkgsig
