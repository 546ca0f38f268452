// What the macOS layer accepts from `pkgutil --check-signature`: only a
// Developer ID package for distribution, by exactly our signer, under
// Apple's root.
#include <gtest/gtest.h>

#include <string>

#include "platform/mac/pkgutil_report.h"

namespace {

// Serves both as the expected signer and as the first chain entry of the default report, so the
// two agree unless a row replaces the latter.
constexpr char kSigner[] = "Developer ID Installer: Orvo (ABCDE12345)";

// A report as pkgutil prints it for a notarised, timestamped package.
std::string Report(const std::string& status = "signed by a developer "
                                               "certificate issued by Apple "
                                               "for distribution",
                   const std::string& signer = kSigner,
                   const std::string& rootFingerprint =
                       "B0 B1 73 0E CB C7 FF 45 05 14 2C 49 F1 29 5E 6E DA "
                       "6B CA ED 7E 2C 68 C5\n"
                       "           BE 91 B5 A1 10 01 F0 24") {
  // The indentation and line breaks matter: rows below search for exact pieces of this text. The
  // default root fingerprint spans two lines, 24 bytes and then 8, which together make the 32
  // bytes of a SHA-256 digest.
  return "Package \"Doreza-1.3.0.pkg\":\n"
         "   Status: " + status + "\n"
         "   Notarization: trusted by the Apple notary service\n"
         "   Signed with a trusted timestamp on: 2026-11-02 10:00:00 +0000\n"
         "   Certificate Chain:\n"
         "    1. " + signer + "\n"
         "       Expires: 2031-11-02 10:00:00 +0000\n"
         "       SHA256 Fingerprint:\n"
         "           11 22 33 44 55 66 77 88 99 00 AA BB CC DD EE FF 11 22 "
         "33 44 55 66 77 88\n"
         "           99 00 AA BB CC DD EE FF\n"
         "       ------------------------------------------------------------"
         "------------\n"
         "    2. Developer ID Certification Authority\n"
         "       Expires: 2031-09-17 00:00:00 +0000\n"
         "       SHA256 Fingerprint:\n"
         "           F1 6C D3 C5 4C 7F 83 CE A4 BF 1A 3E 6A 08 19 C8 AA A8 "
         "E4 A1 52 8F D1 44\n"
         "           71 5F 35 06 43 D2 DF 3A\n"
         "       ------------------------------------------------------------"
         "------------\n"
         "    3. Apple Root CA\n"
         "       Expires: 2035-02-09 21:40:36 +0000\n"
         "       SHA256 Fingerprint:\n"
         "           " + rootFingerprint + "\n\n";
}

// The baseline for the refusals below: because the unchanged report passes, a row's own change
// must be what gets it refused.
TEST(PkgutilReport, DeveloperIdByOurSignerPasses) {
  EXPECT_TRUE(mac::ReportNamesTrustedSigner(Report(), kSigner));
}

// The report is held as finished text, so the rows are built during static initialisation, before
// any test runs.
struct Refused {
  const char* name;
  std::string report;
};

// Keeps GoogleTest's failure output to the row's name instead of the whole report.
void PrintTo(const Refused& r, std::ostream* os) { *os << r.name; }

// Removes the first occurrence from its own copy. If the part is missing, erase throws
// out_of_range, so a row cannot quietly test an unchanged report.
std::string Without(std::string text, const std::string& part) {
  return text.erase(text.find(part), part.size());
}

// Apart from the unsigned and empty reports, each row departs from the passing report in one
// place. AnotherRoot changes the last fingerprint byte from 24 to 25, and RootFingerprintCut drops
// the final 8 of its 32 bytes. TwoStatusLines keeps the good status first, so reading just the
// first one would accept it.
const Refused kRefused[] = {
    {"Unsigned", "Package \"Doreza-1.3.0.pkg\":\n   Status: no signature\n"},
    {"UntrustedCertificate", Report("signed by untrusted certificate")},
    {"ExpiredCertificate",
     Report("signed by a certificate that has since expired")},
    {"TrustedByMacOsOnly", Report("signed by a certificate trusted by macOS")},
    {"StatusWithSuffix",
     Report("signed by a developer certificate issued by Apple for "
            "distribution (revoked)")},
    {"TwoStatusLines",
     Report() + "   Status: signed by untrusted certificate\n"},
    {"AnotherSigner",
     Report("signed by a developer certificate issued by Apple for "
            "distribution",
            "Developer ID Installer: Someone Else (ZYXWV98765)")},
    {"SignerNameWithTrailingSpace",
     Report("signed by a developer certificate issued by Apple for "
            "distribution",
            std::string(kSigner) + " ")},
    {"SignerNameAsPrefix",
     Report("signed by a developer certificate issued by Apple for "
            "distribution",
            "Developer ID Installer: Orvo (ABCDE12345) Ltd")},
    {"AnotherRoot",
     Report("signed by a developer certificate issued by Apple for "
            "distribution",
            kSigner,
            "B0 B1 73 0E CB C7 FF 45 05 14 2C 49 F1 29 5E 6E DA 6B CA ED "
            "7E 2C 68 C5\n           BE 91 B5 A1 10 01 F0 25")},
    {"RootFingerprintCut",
     Report("signed by a developer certificate issued by Apple for "
            "distribution",
            kSigner,
            "B0 B1 73 0E CB C7 FF 45 05 14 2C 49 F1 29 5E 6E DA 6B CA ED "
            "7E 2C 68 C5")},
    {"NoRootFingerprint",
     Without(Report(), "       SHA256 Fingerprint:\n           B0")},
    {"EntriesOutOfOrder",
     [] {
       // Called on the spot, since the row needs a string and the edit takes more than one
       // expression.
       std::string r = Report();
       // The pattern is 7 characters: four spaces, the digit, the dot and a space. The chain then
       // counts 1, 4, 3 with its names and fingerprints untouched, so only the numbering can cause
       // the refusal.
       r.replace(r.find("    2. "), 7, "    4. ");
       return r;
     }()},
    {"NoChain", Without(Report(), "   Certificate Chain:\n")},
    {"Empty", ""},
};

class PkgutilRefuses : public testing::TestWithParam<Refused> {};

// The expected signer stays the same for every row, so what varies is the report alone.
TEST_P(PkgutilRefuses, Report) {
  EXPECT_FALSE(mac::ReportNamesTrustedSigner(GetParam().report, kSigner));
}

// Row names become test names, as in PkgutilRefuses.Report/Unsigned, and so must be unique.
INSTANTIATE_TEST_SUITE_P(, PkgutilRefuses,
                         testing::ValuesIn(kRefused),
                         [](const auto& info) { return info.param.name; });

}  // namespace
