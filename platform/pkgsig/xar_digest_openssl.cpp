/*
 * Computes checksums with OpenSSL's EVP functions, one context carrying the running state from
 * construction through each Update to a single Finish. The CommonCrypto source defines the same
 * Digester::Make, so a program links only one of the two.
 */
#include <openssl/evp.h>

#include <new>

#include "platform/pkgsig/xar_digest_openssl.h"

namespace pkgsig {

const EVP_MD* OpenSslDigest(DigestKind kind) {
  switch (kind) {
    case DigestKind::Sha1: return EVP_sha1();
    case DigestKind::Sha256: return EVP_sha256();
    case DigestKind::Sha512: return EVP_sha512();
  }
  return nullptr;
}

namespace {

class OpenSslDigester final : public Digester {
 public:
  explicit OpenSslDigester(DigestKind kind) : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), OpenSslDigest(kind), nullptr) != 1) {
      throw std::bad_alloc();
    }
  }
  void Update(const void* data, size_t length) override {
    EVP_DigestUpdate(ctx_.get(), data, length);
  }
  std::vector<uint8_t> Finish() override {
    std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    // On failure the result is empty, which cannot equal an expected checksum of 20, 32 or 64
    // bytes, so the comparison fails.
    if (EVP_DigestFinal_ex(ctx_.get(), out.data(), &length) != 1) length = 0;
    // The buffer starts at OpenSSL's maximum and shrinks to the real length, 32 for SHA-256.
    out.resize(length);
    return out;
  }

 private:
  struct Free {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

}  // namespace

std::unique_ptr<Digester> Digester::Make(DigestKind kind) {
  return std::make_unique<OpenSslDigester>(kind);
}

}  // namespace pkgsig
