// The trust decision over an archive the reader found sound: the one RSA
// signature over the table-of-contents checksum, made by the key of a
// certificate that chains to the configured roots and names our signer.
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <memory>

#include "build_config.h"
#include "platform/pkgsig/xar_reader.h"
#include "platform/platform.h"

namespace platform {
namespace {

// A package's chain is a leaf and a few issuers, never dozens.
constexpr size_t kMaxCertificates = 8;

template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE_free>>;
using StoreCtxPtr =
    std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;

struct CertStackFree {
  void operator()(STACK_OF(X509) * stack) const {
    sk_X509_pop_free(stack, X509_free);
  }
};
using CertStackPtr = std::unique_ptr<STACK_OF(X509), CertStackFree>;

const EVP_MD* Algorithm(pkgsig::DigestKind kind) {
  switch (kind) {
    case pkgsig::DigestKind::Sha1: return EVP_sha1();
    case pkgsig::DigestKind::Sha256: return EVP_sha256();
    case pkgsig::DigestKind::Sha512: return EVP_sha512();
  }
  return nullptr;
}

// Base64 as the table of contents carries it, line breaks and all.
CertPtr DecodeCertificate(const std::string& base64) {
  std::string compact;
  for (char c : base64) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact += c;
  }
  if (compact.empty() || compact.size() % 4 != 0) return nullptr;
  std::vector<unsigned char> der(compact.size() / 4 * 3);
  const int decoded = EVP_DecodeBlock(
      der.data(), reinterpret_cast<const unsigned char*>(compact.data()),
      static_cast<int>(compact.size()));
  if (decoded < 0) return nullptr;
  size_t length = static_cast<size_t>(decoded);
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (compact.back() == '=') --length;
  if (compact[compact.size() - 2] == '=') --length;
  const unsigned char* p = der.data();
  CertPtr cert(d2i_X509(nullptr, &p, static_cast<long>(length)));
  // Trailing bytes after the certificate mean it is not what it claims.
  if (!cert || p != der.data() + length) return nullptr;
  return cert;
}

bool SignatureVerifies(X509* leaf, const pkgsig::Archive& archive,
                       const std::vector<uint8_t>& signature) {
  EVP_PKEY* key = X509_get0_pubkey(leaf);
  if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return false;
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  // The signed message is the checksum itself, wrapped in a PKCS#1 v1.5
  // DigestInfo of the table of contents' algorithm.
  return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
         EVP_PKEY_CTX_set_signature_md(ctx.get(),
                                       Algorithm(archive.tocDigest)) == 1 &&
         EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(),
                         archive.tocChecksum.data(),
                         archive.tocChecksum.size()) == 1;
}

bool ChainVerifies(X509* leaf, const std::vector<CertPtr>& issuers) {
  StorePtr store(X509_STORE_new());
  if (!store || X509_STORE_load_file(store.get(), kPkgCaFile) != 1) {
    return false;
  }
  CertStackPtr untrusted(sk_X509_new_null());
  if (!untrusted) return false;
  for (const CertPtr& cert : issuers) {
    if (!X509_up_ref(cert.get())) return false;
    if (!sk_X509_push(untrusted.get(), cert.get())) {
      X509_free(cert.get());
      return false;
    }
  }
  StoreCtxPtr ctx(X509_STORE_CTX_new());
  return ctx &&
         X509_STORE_CTX_init(ctx.get(), store.get(), leaf, untrusted.get()) ==
             1 &&
         X509_verify_cert(ctx.get()) == 1;
}

// Exactly one common name, equal byte for byte to the configured signer.
bool NamesOurSigner(X509* leaf) {
  const X509_NAME* subject = X509_get_subject_name(leaf);
  const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index < 0 ||
      X509_NAME_get_index_by_NID(subject, NID_commonName, index) >= 0) {
    return false;
  }
  const ASN1_STRING* value =
      X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) return false;
  const bool same = static_cast<size_t>(length) == std::strlen(kInstallerSigner) &&
                    std::memcmp(utf8, kInstallerSigner, length) == 0;
  OPENSSL_free(utf8);
  return same;
}

bool Verify(const std::string& path) {
  // With no roots configured nothing can be trusted.
  if (kPkgCaFile[0] == '\0') return false;
  pkgsig::FileSource source(path);
  if (!source.IsOpen()) return false;
  const auto archive = pkgsig::ReadArchive(source);
  if (!archive || archive->signatures.size() != 1) return false;
  const pkgsig::ArchiveSignature& signature = archive->signatures.front();
  if (signature.style != "RSA" || signature.certificates.empty() ||
      signature.certificates.size() > kMaxCertificates) {
    return false;
  }
  std::vector<CertPtr> chain;
  for (const std::string& text : signature.certificates) {
    CertPtr cert = DecodeCertificate(text);
    if (!cert) return false;
    chain.push_back(std::move(cert));
  }
  X509* leaf = chain.front().get();
  const std::vector<CertPtr> issuers(
      std::make_move_iterator(chain.begin() + 1),
      std::make_move_iterator(chain.end()));
  return SignatureVerifies(leaf, *archive, signature.bytes) &&
         ChainVerifies(leaf, issuers) && NamesOurSigner(leaf);
}

}  // namespace

bool SignedByOrvo(const std::string& path) {
  try {
    return Verify(path);
  } catch (...) {
    return false;
  }
}

}  // namespace platform
