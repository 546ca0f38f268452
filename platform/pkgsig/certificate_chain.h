// Certificates as installer packages carry them, and the chain check against
// the trusted bundle (roots, and the revocation lists beside them) that both
// package signatures and their timestamps go through.
#pragma once

#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pkgsig {

template <auto Free>
struct OpenSslFree {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using CertPtr = std::unique_ptr<X509, OpenSslFree<X509_free>>;
using CrlPtr = std::unique_ptr<X509_CRL, OpenSslFree<X509_CRL_free>>;
using StorePtr = std::unique_ptr<X509_STORE, OpenSslFree<X509_STORE_free>>;

// Base64 DER as the table of contents holds it, line breaks and all; null
// unless it is exactly one certificate.
CertPtr DecodeCertificate(const std::string& base64);

// The subject's one common name as UTF-8; nothing when it has none or
// several.
std::optional<std::string> CommonName(X509* cert);

// Whether the certificate's extended key usage names `oid` (dotted text).
// A certificate without that extension names nothing.
bool HasExtendedKeyUsage(X509* cert, const char* oid);

// What the build trusts: self-signed roots, and revocation lists whose
// entries are refused wherever their issuer is in a chain.
struct TrustBundle {
  std::vector<CertPtr> roots;
  std::vector<CrlPtr> crls;
};

// The bundle in PEM text: certificates and X509 CRL blocks in any order.
// Nothing when it holds no certificate or a block that does not parse:
// a damaged bundle trusts nothing rather than part of it.
std::optional<TrustBundle> ReadTrustBundle(std::string_view pem);

// What a chain is checked for. Package signers carry Apple's installer key
// purpose, checked by the caller; timestamp authorities must carry the
// timestamping purpose, which OpenSSL checks along the chain.
enum class ChainPurpose { PackageSigner, Timestamping };

// Whether `leaf` chains to a root of `trust` through `untrusted`, with every
// certificate valid at `at`, for `purpose`, and none of them revoked by a
// list of the bundle. Apple's Developer ID marker extensions are known:
// 1.2.840.113635.100.6.1.14 on a leaf and 1.2.840.113635.100.6.2.6 on an
// intermediate; any other unhandled critical extension fails the chain.
bool ChainVerifies(const TrustBundle& trust, X509* leaf,
                   const std::vector<X509*>& untrusted, time_t at,
                   ChainPurpose purpose = ChainPurpose::PackageSigner);

// A store of the bundle's roots that verifies at `at` with the marker
// extensions known, for OpenSSL calls that verify chains themselves (the
// timestamp token check). It does not consult the revocation lists.
StorePtr StoreAt(const TrustBundle& trust, time_t at);

}  // namespace pkgsig
