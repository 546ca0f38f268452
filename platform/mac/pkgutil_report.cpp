#include "platform/mac/pkgutil_report.h"

#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/pkgsig/apple_root_ca.h"

namespace mac {
namespace {

// The one status of a Developer ID package for distribution; "signed by
// untrusted certificate", "signed by a certificate that has since expired"
// and the rest are all refusals.
constexpr std::string_view kDistributionStatus =
    "Status: signed by a developer certificate issued by Apple for "
    "distribution";

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  return text;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// "3. Apple Root CA": the entry's number and its name, exactly as printed.
bool ChainEntry(std::string_view line, int& number, std::string_view& name) {
  size_t digits = 0;
  int value = 0;
  while (digits < line.size() && digits < 3 && line[digits] >= '0' &&
         line[digits] <= '9') {
    value = value * 10 + (line[digits] - '0');
    ++digits;
  }
  if (digits == 0 || !StartsWith(line.substr(digits), ". ")) return false;
  number = value;
  name = line.substr(digits + 2);
  return true;
}

// Hex pairs separated by blanks, as pkgutil prints fingerprints; appended to
// `out`. False for any other line.
bool FingerprintLine(std::string_view line, std::vector<uint8_t>& out) {
  auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::vector<uint8_t> bytes;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    if (i + 1 >= line.size() || nibble(line[i]) < 0 ||
        nibble(line[i + 1]) < 0) {
      return false;
    }
    bytes.push_back(
        static_cast<uint8_t>(nibble(line[i]) * 16 + nibble(line[i + 1])));
    i += 2;
  }
  if (bytes.empty()) return false;
  out.insert(out.end(), bytes.begin(), bytes.end());
  return true;
}

}  // namespace

// The report names the status, then the chain with the signer first:
//    Status: signed by a developer certificate issued by Apple for ...
//    Certificate Chain:
//     1. Developer ID Installer: Maker (TEAMID)
//        Expires: ...
//        SHA256 Fingerprint:
//            AB CD ...
//     2. Developer ID Certification Authority
//     ...
//     3. Apple Root CA
//        SHA256 Fingerprint:
//            B0 B1 73 0E ...
bool ReportNamesTrustedSigner(std::string_view report, std::string_view signer) {
  int statusLines = 0;
  bool distribution = false;
  bool inChain = false;
  bool inFingerprint = false;
  int entries = 0;
  std::string_view first;
  std::vector<uint8_t> lastFingerprint;
  size_t start = 0;
  while (start < report.size()) {
    size_t end = report.find('\n', start);
    if (end == std::string_view::npos) end = report.size();
    const std::string_view line = TrimLeft(report.substr(start, end - start));
    start = end + 1;
    if (StartsWith(line, "Status:")) {
      ++statusLines;
      distribution = line == kDistributionStatus;
      continue;
    }
    if (line == "Certificate Chain:") {
      inChain = true;
      continue;
    }
    if (!inChain) continue;
    int number = 0;
    std::string_view name;
    if (ChainEntry(line, number, name)) {
      // Entries count up from 1 without gaps; the signer is the first.
      if (number != entries + 1) return false;
      entries = number;
      if (number == 1) first = name;
      lastFingerprint.clear();
      inFingerprint = false;
    } else if (line == "SHA256 Fingerprint:") {
      lastFingerprint.clear();
      inFingerprint = true;
    } else if (inFingerprint) {
      inFingerprint = FingerprintLine(line, lastFingerprint);
    }
  }
  const std::vector<uint8_t> appleRoot(std::begin(pkgsig::kAppleRootCaSha256),
                                       std::end(pkgsig::kAppleRootCaSha256));
  return statusLines == 1 && distribution && entries >= 2 &&
         first == signer && lastFingerprint == appleRoot;
}

}  // namespace mac
