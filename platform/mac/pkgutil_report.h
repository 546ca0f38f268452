// Reading what `pkgutil --check-signature` reports, in plain C++ so that it
// is tested on every platform. Only a Developer ID package for distribution
// by the expected signer, under Apple's root, passes.
#pragma once

#include <string_view>

namespace mac {

// True when the report has exactly one status line and it is "signed by a
// developer certificate issued by Apple for distribution", the first
// certificate of the chain is named exactly `signer`, and the last one's
// SHA-256 fingerprint is Apple Root CA's.
bool ReportNamesTrustedSigner(std::string_view report, std::string_view signer);

}  // namespace mac
