#include "platform/pkgsig/certificate_chain.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstring>

namespace pkgsig {
namespace {

using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO_free>>;
struct InfoStackFree {
  void operator()(STACK_OF(X509_INFO) * stack) const {
    sk_X509_INFO_pop_free(stack, X509_INFO_free);
  }
};
using InfoStackPtr = std::unique_ptr<STACK_OF(X509_INFO), InfoStackFree>;
using StoreCtxPtr =
    std::unique_ptr<X509_STORE_CTX, OpenSslFree<X509_STORE_CTX_free>>;

struct CertStackFree {
  void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};
using CertStackPtr = std::unique_ptr<STACK_OF(X509), CertStackFree>;

// Apple marks Developer ID certificates with critical extensions of its own
// that OpenSSL does not know: the installer leaf and the Developer ID
// intermediate each carry one. They say what the certificate is for and
// constrain nothing that OpenSSL would have to enforce.
constexpr char kLeafMarker[] = "1.2.840.113635.100.6.1.14";
constexpr char kIntermediateMarker[] = "1.2.840.113635.100.6.2.6";

bool IsOid(const ASN1_OBJECT* object, const char* oid) {
  char text[80];
  const int length = OBJ_obj2txt(text, sizeof text, object, 1);
  return length > 0 && static_cast<size_t>(length) < sizeof text &&
         std::strcmp(text, oid) == 0;
}

// True when each critical extension that OpenSSL leaves unhandled is the
// marker allowed at this place in the chain.
bool OnlyAllowedUnknownCritical(X509* cert, const char* allowed) {
  if (allowed == nullptr) return false;
  const int count = X509_get_ext_count(cert);
  for (int i = 0; i < count; ++i) {
    X509_EXTENSION* ext = X509_get_ext(cert, i);
    if (!X509_EXTENSION_get_critical(ext) || X509_supported_extension(ext)) {
      continue;
    }
    if (!IsOid(X509_EXTENSION_get_object(ext), allowed)) return false;
  }
  return true;
}

// Consulted by OpenSSL for each problem it finds; only the unhandled
// critical extension of a known marker is forgiven, per certificate.
int VerifyCallback(int ok, X509_STORE_CTX* ctx) {
  if (ok || X509_STORE_CTX_get_error(ctx) !=
                X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION) {
    return ok;
  }
  X509* cert = X509_STORE_CTX_get_current_cert(ctx);
  const int depth = X509_STORE_CTX_get_error_depth(ctx);
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
  if (cert == nullptr || chain == nullptr) return 0;
  const int last = sk_X509_num(chain) - 1;
  const char* allowed = nullptr;
  if (depth == 0) {
    allowed = kLeafMarker;
  } else if (depth < last) {
    allowed = kIntermediateMarker;
  }
  if (!OnlyAllowedUnknownCritical(cert, allowed)) return 0;
  X509_STORE_CTX_set_error(ctx, X509_V_OK);
  return 1;
}

// Revocation is decided here rather than by OpenSSL's CRL checking, which
// wants a current list for every issuer and refuses lists issued after the
// time a chain is checked at. A list of the bundle counts when its
// signature verifies with the key of the certificate above the one it
// names; it is trusted by being compiled in, whatever its dates say, and a
// revoked certificate stays revoked at any time a chain is checked at.
bool Revoked(X509* cert, X509* issuer, const std::vector<CrlPtr>& crls) {
  EVP_PKEY* issuerKey = X509_get0_pubkey(issuer);
  if (issuerKey == nullptr) return true;
  for (const CrlPtr& crl : crls) {
    if (X509_NAME_cmp(X509_CRL_get_issuer(crl.get()),
                      X509_get_issuer_name(cert)) != 0 ||
        X509_CRL_verify(crl.get(), issuerKey) != 1) {
      continue;
    }
    X509_REVOKED* entry = nullptr;
    if (X509_CRL_get0_by_cert(crl.get(), &entry, cert) == 1) return true;
  }
  return false;
}

bool NoneRevoked(STACK_OF(X509) * chain, const std::vector<CrlPtr>& crls) {
  const int count = chain ? sk_X509_num(chain) : 0;
  if (count == 0) return false;
  for (int i = 0; i + 1 < count; ++i) {
    if (Revoked(sk_X509_value(chain, i), sk_X509_value(chain, i + 1), crls)) {
      return false;
    }
  }
  return true;
}

}  // namespace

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

std::optional<std::string> CommonName(X509* cert) {
  const X509_NAME* subject = X509_get_subject_name(cert);
  const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index < 0 ||
      X509_NAME_get_index_by_NID(subject, NID_commonName, index) >= 0) {
    return std::nullopt;
  }
  const ASN1_STRING* value =
      X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) return std::nullopt;
  std::string name(reinterpret_cast<char*>(utf8),
                   static_cast<size_t>(length));
  OPENSSL_free(utf8);
  return name;
}

bool HasExtendedKeyUsage(X509* cert, const char* oid) {
  auto* usages = static_cast<EXTENDED_KEY_USAGE*>(
      X509_get_ext_d2i(cert, NID_ext_key_usage, nullptr, nullptr));
  if (usages == nullptr) return false;
  bool found = false;
  for (int i = 0; i < sk_ASN1_OBJECT_num(usages) && !found; ++i) {
    found = IsOid(sk_ASN1_OBJECT_value(usages, i), oid);
  }
  EXTENDED_KEY_USAGE_free(usages);
  return found;
}

std::optional<TrustBundle> ReadTrustBundle(std::string_view pem) {
  if (pem.empty() || pem.size() > INT_MAX) return std::nullopt;
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return std::nullopt;
  InfoStackPtr infos(
      PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr));
  // Null when any block does not parse.
  if (!infos) return std::nullopt;
  TrustBundle trust;
  for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
    if (info->x509 != nullptr) {
      trust.roots.emplace_back(info->x509);
      info->x509 = nullptr;
    }
    if (info->crl != nullptr) {
      trust.crls.emplace_back(info->crl);
      info->crl = nullptr;
    }
  }
  if (trust.roots.empty()) return std::nullopt;
  return trust;
}

StorePtr StoreAt(const TrustBundle& trust, time_t at) {
  StorePtr store(X509_STORE_new());
  if (!store) return nullptr;
  for (const CertPtr& root : trust.roots) {
    if (X509_STORE_add_cert(store.get(), root.get()) != 1) return nullptr;
  }
  X509_STORE_set_verify_cb(store.get(), VerifyCallback);
  X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(store.get()), at);
  return store;
}

bool ChainVerifies(const TrustBundle& trust, X509* leaf,
                   const std::vector<X509*>& untrusted, time_t at,
                   ChainPurpose purpose) {
  const StorePtr store = StoreAt(trust, at);
  CertStackPtr stack(sk_X509_new_null());
  if (!store || !stack) return false;
  for (X509* cert : untrusted) {
    if (!sk_X509_push(stack.get(), cert)) return false;
  }
  StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!ctx ||
      X509_STORE_CTX_init(ctx.get(), store.get(), leaf, stack.get()) != 1) {
    return false;
  }
  if (purpose == ChainPurpose::Timestamping &&
      X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_TIMESTAMP_SIGN) !=
          1) {
    return false;
  }
  if (X509_verify_cert(ctx.get()) != 1) return false;
  return NoneRevoked(X509_STORE_CTX_get0_chain(ctx.get()), trust.crls);
}

}  // namespace pkgsig
