// RFC 3161 timestamp tokens as Apple's timestamp authority puts them on a
// package's CMS signature, and when one may vouch for the time of signing.
#pragma once

#include <openssl/pkcs7.h>

#include <cstddef>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/pkgsig/certificate_chain.h"

namespace pkgsig {

using Pkcs7Ptr = std::unique_ptr<PKCS7, OpenSslFree<PKCS7_free>>;

// The token in `der`: null unless it is exactly one signed PKCS#7 structure
// carrying a timestamp (TSTInfo) whose time can be read.
Pkcs7Ptr ParseTimestampToken(const unsigned char* der, size_t length);

// The time the token vouches for, when it counts: it stamps `stamped` (the
// CMS signature value), its signature verifies, its authority chains to the
// bundle's roots for timestamping at the stamped time (so the stamped time
// lies within the authority certificate's validity, as Apple's six-week
// timestamp signers require) and none of that chain is revoked, and the
// stamped time is no later than `now` plus five minutes. Otherwise nothing.
std::optional<time_t> StampedTime(PKCS7* token, std::string_view stamped,
                                  const TrustBundle& trust, time_t now);

}  // namespace pkgsig
