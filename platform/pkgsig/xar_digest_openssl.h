#pragma once

#include <openssl/evp.h>

#include "platform/pkgsig/xar_digest.h"

namespace pkgsig {

// OpenSSL's algorithm for a checksum style: the archive's digests and the
// signature check must agree on it.
const EVP_MD* OpenSslDigest(DigestKind kind);

}  // namespace pkgsig
