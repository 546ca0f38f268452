#include "platform/platform.h"

namespace platform {

// Until installer signatures can be verified, no package is trusted.
bool SignedByOrvo(const std::string&) { return false; }

bool PackageIsRelease(const std::string&, const std::string&) { return true; }

}  // namespace platform
