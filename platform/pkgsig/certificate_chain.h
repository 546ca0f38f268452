// Certificates as installer packages carry them, and the chain check against
// pinned roots that both package signatures and their timestamps go through.
#pragma once

#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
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
using StorePtr = std::unique_ptr<X509_STORE, OpenSslFree<X509_STORE_free>>;

// Base64 DER as the table of contents holds it, line breaks and all; null
// unless it is exactly one certificate.
CertPtr DecodeCertificate(const std::string& base64);

// The subject's one common name as UTF-8; nothing when it has none or
// several.
std::optional<std::string> CommonName(X509* cert);

// The roots in `caFile` (PEM), with Apple's Developer ID marker extensions
// known: 1.2.840.113635.100.6.1.14 on a leaf and 1.2.840.113635.100.6.2.6 on
// an intermediate. Every other unhandled critical extension still fails a
// chain. Null when the file holds no usable root.
StorePtr LoadRoots(const std::string& caFile);

// Whether `leaf` chains to a root of `roots` through `untrusted`, with every
// certificate valid at `at` (the current time when not given).
bool ChainVerifies(X509_STORE* roots, X509* leaf,
                   const std::vector<X509*>& untrusted,
                   std::optional<time_t> at);

}  // namespace pkgsig
