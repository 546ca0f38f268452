#include "platform/pkgsig/package_signature.h"

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>

#include "platform/pkgsig/certificate_chain.h"
#include "platform/pkgsig/timestamp_token.h"
#include "platform/pkgsig/xar_digest_openssl.h"

namespace pkgsig {
namespace {

// A package's chain is a leaf and a few issuers, never dozens.
constexpr size_t kMaxCertificates = 8;
constexpr char kInstallerKeyUsage[] = "1.2.840.113635.100.4.13";

using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OpenSslFree<EVP_PKEY_CTX_free>>;
using CmsPtr =
    std::unique_ptr<CMS_ContentInfo, OpenSslFree<CMS_ContentInfo_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO_free>>;
using BioChainPtr = std::unique_ptr<BIO, OpenSslFree<BIO_free_all>>;

struct CertStackFree {
  void operator()(STACK_OF(X509) * stack) const {
    sk_X509_pop_free(stack, X509_free);
  }
};
using OwnedCertStack = std::unique_ptr<STACK_OF(X509), CertStackFree>;
struct BorrowedStackFree {
  void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};
using BorrowedCertStack = std::unique_ptr<STACK_OF(X509), BorrowedStackFree>;

// Everything read from the untrusted bytes, before any of it is believed.
struct Parsed {
  std::vector<CertPtr> rsaChain;  // leaf first
  std::vector<CertPtr> cmsListed;  // the x-signature's KeyInfo certificates
  CmsPtr cms;                      // null: no CMS signature
  CMS_SignerInfo* cmsSigner = nullptr;
  Pkcs7Ptr timestamp;              // null: no token
};

bool DecodeAll(const std::vector<std::string>& texts,
               std::vector<CertPtr>& out) {
  if (texts.size() > kMaxCertificates) return false;
  for (const std::string& text : texts) {
    CertPtr cert = DecodeCertificate(text);
    if (!cert) return false;
    out.push_back(std::move(cert));
  }
  return true;
}

// Signing tools reserve the signature's space before they sign, so the DER
// is followed by zeros up to the reserved size; nothing else may follow.
CmsPtr ParseCms(const std::vector<uint8_t>& bytes) {
  const unsigned char* p = bytes.data();
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(bytes.size())));
  if (!cms) return nullptr;
  const auto* end = bytes.data() + bytes.size();
  if (!std::all_of(p, end, [](unsigned char c) { return c == 0; })) {
    return nullptr;
  }
  // Signing tools leave the content out; were it there, it would still not
  // count: the signature is verified over the checksum read from the heap.
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
    return nullptr;
  }
  return cms;
}

// The one RFC 3161 token among the signer's unsigned attributes, if any.
// Several tokens, or one that does not parse, count as none.
Pkcs7Ptr TimestampToken(CMS_SignerInfo* signer) {
  const int index =
      CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, -1);
  if (index < 0 || CMS_unsigned_get_attr_by_NID(
                       signer, NID_id_smime_aa_timeStampToken, index) >= 0) {
    return nullptr;
  }
  X509_ATTRIBUTE* attribute = CMS_unsigned_get_attr(signer, index);
  if (attribute == nullptr || X509_ATTRIBUTE_count(attribute) != 1) {
    return nullptr;
  }
  const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
  if (value == nullptr || value->type != V_ASN1_SEQUENCE) return nullptr;
  const ASN1_STRING* der = value->value.sequence;
  return ParseTimestampToken(ASN1_STRING_get0_data(der),
                             static_cast<size_t>(ASN1_STRING_length(der)));
}

std::optional<Parsed> Parse(const Archive& archive) {
  if (archive.signatures.size() != 1 || archive.xSignatures.size() > 1) {
    return std::nullopt;
  }
  const ArchiveSignature& rsa = archive.signatures.front();
  Parsed parsed;
  if (rsa.style != "RSA" || rsa.certificates.empty() ||
      !DecodeAll(rsa.certificates, parsed.rsaChain)) {
    return std::nullopt;
  }
  if (archive.xSignatures.empty()) return parsed;

  const ArchiveSignature& x = archive.xSignatures.front();
  if (x.style != "CMS" || !DecodeAll(x.certificates, parsed.cmsListed)) {
    return std::nullopt;
  }
  parsed.cms = ParseCms(x.bytes);
  if (!parsed.cms) return std::nullopt;
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(parsed.cms.get());
  if (sk_CMS_SignerInfo_num(signers) != 1) return std::nullopt;
  parsed.cmsSigner = sk_CMS_SignerInfo_value(signers, 0);
  parsed.timestamp = TimestampToken(parsed.cmsSigner);
  return parsed;
}

bool RsaSignatureVerifies(X509* leaf, const Archive& archive,
                          const std::vector<uint8_t>& signature) {
  EVP_PKEY* key = X509_get0_pubkey(leaf);
  if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return false;
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  // The signed message is the checksum itself, wrapped in a PKCS#1 v1.5
  // DigestInfo of the table of contents' algorithm.
  return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
         EVP_PKEY_CTX_set_signature_md(ctx.get(),
                                       OpenSslDigest(archive.tocDigest)) == 1 &&
         EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(),
                         archive.tocChecksum.data(),
                         archive.tocChecksum.size()) == 1;
}

// The CMS signature's certificate when it signs the checksum; null
// otherwise. Its chain is checked apart, at the time the package vouches
// for.
CertPtr CmsSignerOfChecksum(const Parsed& parsed, const Archive& archive,
                            const std::vector<X509*>& known) {
  BorrowedCertStack certs(sk_X509_new_null());
  if (!certs) return nullptr;
  for (X509* cert : known) {
    if (!sk_X509_push(certs.get(), cert)) return nullptr;
  }
  // Behind a pass-through filter: CMS_verify copies a bare memory BIO into
  // one of its own, which it leaks when the signed data names a digest it
  // cannot set up (OpenSSL 3.0).
  BioChainPtr content(BIO_new(BIO_f_null()));
  BIO* checksum = BIO_new_mem_buf(archive.tocChecksum.data(),
                                  static_cast<int>(archive.tocChecksum.size()));
  if (checksum == nullptr) return nullptr;
  if (!content) {
    BIO_free(checksum);
    return nullptr;
  }
  BIO_push(content.get(), checksum);
  if (CMS_verify(parsed.cms.get(), certs.get(), nullptr, content.get(),
                 nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
    return nullptr;
  }
  X509* signer = nullptr;
  CMS_SignerInfo_get0_algs(parsed.cmsSigner, nullptr, &signer, nullptr,
                           nullptr);
  if (signer == nullptr || !X509_up_ref(signer)) return nullptr;
  return CertPtr(signer);
}

// Apple issues this key purpose only to Developer ID Installer
// certificates; a name alone would let a certificate made for a web server
// or a timestamp authority sign packages.
bool IsInstallerSigner(X509* cert, std::string_view signer) {
  const std::optional<std::string> name = CommonName(cert);
  return name && *name == signer &&
         HasExtendedKeyUsage(cert, kInstallerKeyUsage);
}

}  // namespace

bool SignaturesVerify(const Archive& archive, const TrustBundle& trust,
                      std::string_view signer, time_t now) {
  // Everything the package says is parsed before any of it is trusted.
  const std::optional<Parsed> parsed = Parse(archive);
  if (!parsed) return false;

  X509* rsaLeaf = parsed->rsaChain.front().get();
  if (!IsInstallerSigner(rsaLeaf, signer)) return false;

  // Any certificate the package carries may complete a chain; only the
  // roots are trusted.
  std::vector<X509*> carried;
  for (const CertPtr& cert : parsed->rsaChain) carried.push_back(cert.get());
  for (const CertPtr& cert : parsed->cmsListed) carried.push_back(cert.get());
  OwnedCertStack embedded;
  CertPtr cmsLeaf;
  time_t at = now;
  if (parsed->cms) {
    embedded.reset(CMS_get1_certs(parsed->cms.get()));
    const int count = embedded ? sk_X509_num(embedded.get()) : 0;
    if (count > static_cast<int>(kMaxCertificates)) return false;
    for (int i = 0; i < count; ++i) {
      carried.push_back(sk_X509_value(embedded.get(), i));
    }
    cmsLeaf = CmsSignerOfChecksum(*parsed, archive, carried);
    if (!cmsLeaf || !IsInstallerSigner(cmsLeaf.get(), signer)) return false;
    const ASN1_OCTET_STRING* value =
        CMS_SignerInfo_get0_signature(parsed->cmsSigner);
    const std::string_view signature(
        reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
        static_cast<size_t>(ASN1_STRING_length(value)));
    at = StampedTime(parsed->timestamp.get(), signature, trust, now)
             .value_or(now);
  }

  return RsaSignatureVerifies(rsaLeaf, archive,
                              archive.signatures.front().bytes) &&
         ChainVerifies(trust, rsaLeaf, carried, at) &&
         (!cmsLeaf || ChainVerifies(trust, cmsLeaf.get(), carried, at));
}

}  // namespace pkgsig
