// The roots installer-package signatures must chain to, with any revocation
// lists beside them, as PEM text compiled into the build from the file
// DOREZA_PKG_CA_FILE named when it was configured. Empty when it named
// none: then nothing verifies.
#pragma once

#include <string_view>

namespace pkgsig {

std::string_view TrustedRootsPem();

}  // namespace pkgsig
