// The trust decision over an archive the reader found sound. A package is
// trusted when its RSA signature over the table-of-contents checksum is made
// by a certificate named `signer` that chains to the roots in `caFile`, and,
// when it also carries a CMS signature (x-signature), that one verifies over
// the same checksum by a certificate of the same name under the same roots.
//
// A CMS signer may carry an RFC 3161 timestamp token. When the token is
// sound (its authority chains to the same roots for timestamping, and it
// stamps the CMS signature value), the chains are checked at the token's
// time: a package signed while its certificate was valid stays valid.
// Otherwise they are checked now.
#pragma once

#include <string>
#include <string_view>

#include "platform/pkgsig/xar_reader.h"

namespace pkgsig {

bool SignaturesVerify(const Archive& archive, const std::string& caFile,
                      std::string_view signer);

}  // namespace pkgsig
