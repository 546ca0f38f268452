// The trust decision over an archive the reader found sound. A package is
// trusted when its RSA signature over the table-of-contents checksum is made
// by a Developer ID Installer certificate (Apple's installer key purpose)
// named `signer` that chains to the bundle's roots, and, when it also
// carries a CMS signature (x-signature), that one verifies over the same
// checksum by a certificate of the same name and purpose under the same
// roots. No certificate of the chains may be revoked by the bundle's lists.
//
// A CMS signer may carry an RFC 3161 timestamp token. When the token counts
// (see StampedTime), the chains are checked at the stamped time: a package
// signed while its certificate was valid stays valid after it expires.
// Otherwise they are checked at `now`.
#pragma once

#include <ctime>
#include <string_view>

#include "platform/pkgsig/certificate_chain.h"
#include "platform/pkgsig/xar_reader.h"

namespace pkgsig {

bool SignaturesVerify(const Archive& archive, const TrustBundle& trust,
                      std::string_view signer, time_t now);

}  // namespace pkgsig
