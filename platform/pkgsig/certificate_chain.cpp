#include "platform/pkgsig/certificate_chain.h"

#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <cstring>

namespace pkgsig {
namespace {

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

StorePtr LoadRoots(const std::string& caFile) {
  if (caFile.empty()) return nullptr;
  StorePtr store(X509_STORE_new());
  if (!store || X509_STORE_load_file(store.get(), caFile.c_str()) != 1) {
    return nullptr;
  }
  X509_STORE_set_verify_cb(store.get(), VerifyCallback);
  return store;
}

bool ChainVerifies(X509_STORE* roots, X509* leaf,
                   const std::vector<X509*>& untrusted,
                   std::optional<time_t> at) {
  CertStackPtr stack(sk_X509_new_null());
  if (!stack) return false;
  for (X509* cert : untrusted) {
    if (!sk_X509_push(stack.get(), cert)) return false;
  }
  StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!ctx ||
      X509_STORE_CTX_init(ctx.get(), roots, leaf, stack.get()) != 1) {
    return false;
  }
  if (at) X509_STORE_CTX_set_time(ctx.get(), 0, *at);
  return X509_verify_cert(ctx.get()) == 1;
}

}  // namespace pkgsig
