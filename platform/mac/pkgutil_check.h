// Asking the system's pkgutil whether a package is signed by us, in plain
// C++ so that its rules (time limit, output cap, how it must end) run in
// the tests on every platform against stand-ins for pkgutil.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace mac {

// pkgutil's report is a few lines per certificate; it has this long.
constexpr size_t kPkgutilReportLimit = 1 << 20;
constexpr std::chrono::seconds kPkgutilTimeLimit{60};

// Runs `pkgutil --check-signature package` with the program at `pkgutil`
// and holds its report to ReportNamesTrustedSigner. The report counts only
// when it was read to its end within `timeLimit` and pkgutil exited with
// status 0, or, when the host took its exit status from us (it ignores
// SIGCHLD or reaps every child), when its output reached end of file: the
// report alone then decides, and it passes only when complete (one status
// line, the whole chain down to Apple's root).
bool PkgutilVouchesFor(const std::string& pkgutil, const std::string& package,
                       std::string_view signer,
                       std::chrono::milliseconds timeLimit = kPkgutilTimeLimit);

}  // namespace mac
