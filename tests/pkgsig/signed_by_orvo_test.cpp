// SignedByOrvo against packages built here and then damaged or mislabelled.
// This build trusts the shared test root at kPkgCaFile and expects the
// signer kInstallerSigner.
#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>

#include "build_config.h"
#include "platform/platform.h"
#include "tests/pkgsig/test_xar.h"

namespace {

using testxar::Identity;
using testxar::PackageSpec;

// Keys take a while to make; each test makes only the identities it uses.
struct Pki {
  const Identity& Root() {
    if (!root) root = testxar::SharedRoot(kPkgCaFile);
    return *root;
  }
  const Identity& Signer() {
    if (!signer) signer = testxar::MakeIssued(Root(), kInstallerSigner);
    return *signer;
  }
  const Identity& Issued(const std::string& name,
                         const testxar::CertOptions& options = {}) {
    others.push_back(testxar::MakeIssued(Root(), name, options));
    return others.back();
  }
  const Identity& Keep(Identity id) {
    others.push_back(std::move(id));
    return others.back();
  }
  std::optional<Identity> root;
  std::optional<Identity> signer;
  std::deque<Identity> others;
};

const char kPayload[] = "PAYLOAD-BYTES-0123456789";

PackageSpec SignedSpec(Pki& pki) {
  PackageSpec spec;
  spec.files = {
      {"Distribution", testxar::DistributionXml(kPkgIdentifier, "1.3.0")},
      {"Doreza.pkg/PackageInfo",
       testxar::PackageInfoXml(kPkgIdentifier, "1.3.0")},
      {"Doreza.pkg/Payload", kPayload, false},
  };
  spec.signer = &pki.Signer();
  spec.issuers = {&pki.Root()};
  return spec;
}

std::string Build(const PackageSpec& spec) {
  return testxar::BuildPackage(spec);
}

std::string Signed(Pki& pki) { return Build(SignedSpec(pki)); }

std::string Sha1Hex(const std::string& bytes) {
  unsigned char digest[20];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(),
             nullptr);
  std::string hex;
  for (unsigned char c : digest) {
    hex += "0123456789abcdef"[c >> 4];
    hex += "0123456789abcdef"[c & 15];
  }
  return hex;
}

void Flip(std::string& bytes, size_t offset) { bytes.at(offset) ^= 0x01; }

std::string Replace(std::string text, const std::string& from,
                    const std::string& to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("no " + from);
  return text.replace(at, from.size(), to);
}

struct Case {
  const char* name;
  std::function<std::string(Pki&)> build;
  bool expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    // Packages the maker signed.
    {"SignedBySigner", [](Pki& pki) { return Signed(pki); }, true},
    {"Sha256Checksums",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       spec.checksum = "sha256";
       return Build(spec);
     },
     true},
    {"Sha512Checksums",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       spec.checksum = "sha512";
       return Build(spec);
     },
     true},
    {"ChecksumNamedAfterHeader",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       spec.checksum = "sha256";
       std::string bytes = Build(spec);
       // The other header form: algorithm 3 with its name in 36 bytes.
       std::string name(36, '\0');
       name.replace(0, 6, "sha256");
       bytes.insert(28, name);
       testxar::PutBigEndian(bytes, 4, 64, 2);
       return bytes;
     },
     true},
    {"ChainThroughIntermediate",
     [](Pki& pki) {
       const Identity& mid = pki.Issued("Orvo Test Intermediate", {true});
       const Identity& leaf =
           pki.Keep(testxar::MakeIssued(mid, kInstallerSigner));
       PackageSpec spec = SignedSpec(pki);
       spec.signer = &leaf;
       spec.issuers = {&mid, &pki.Root()};
       return Build(spec);
     },
     true},
    {"LeafCertificateOnly",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       spec.issuers = {};
       return Build(spec);
     },
     true},

    // Not signed, or not by the maker.
    {"Unsigned",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       spec.signer = nullptr;
       return Build(spec);
     },
     false},
    {"SignedByAnotherIdentity",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       spec.signer = &pki.Issued("Developer ID Installer: Someone Else");
       return Build(spec);
     },
     false},
    {"SignerNameWithSuffix",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       spec.signer = &pki.Issued(std::string(kInstallerSigner) + " ");
       return Build(spec);
     },
     false},
    {"SignerNameTruncated",
     [](Pki& pki) {
       const std::string name(kInstallerSigner);
       PackageSpec spec = SignedSpec(pki);
       spec.signer = &pki.Issued(name.substr(0, name.size() - 1));
       return Build(spec);
     },
     false},
    {"ChainToUntrustedRootOfTheSameName",
     [](Pki& pki) {
       const Identity& fakeRoot = pki.Keep(testxar::MakeRoot("Orvo Test Root"));
       const Identity& leaf =
           pki.Keep(testxar::MakeIssued(fakeRoot, kInstallerSigner));
       PackageSpec spec = SignedSpec(pki);
       spec.signer = &leaf;
       spec.issuers = {&fakeRoot};
       return Build(spec);
     },
     false},
    {"SelfSignedSigner",
     [](Pki& pki) {
       const Identity& self = pki.Keep(testxar::MakeRoot(kInstallerSigner));
       PackageSpec spec = SignedSpec(pki);
       spec.signer = &self;
       spec.issuers = {};
       return Build(spec);
     },
     false},
    {"SignerCertificateForged",
     [](Pki& pki) {
       // Our signer's certificate, re-signed by a key the root never saw.
       const Identity& stranger = pki.Keep(testxar::MakeRoot("Stranger"));
       const Identity& forged =
           pki.Keep(testxar::WithKey(pki.Signer(), stranger));
       PackageSpec spec = SignedSpec(pki);
       spec.signer = &forged;
       return Build(spec);
     },
     false},
    {"SignatureByAnotherKey",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       spec.signingKey = &pki.Issued("Developer ID Installer: Someone Else");
       return Build(spec);
     },
     false},
    {"IntermediateMissingFromChain",
     [](Pki& pki) {
       const Identity& mid = pki.Issued("Orvo Test Intermediate", {true});
       const Identity& leaf =
           pki.Keep(testxar::MakeIssued(mid, kInstallerSigner));
       PackageSpec spec = SignedSpec(pki);
       spec.signer = &leaf;
       spec.issuers = {&pki.Root()};
       return Build(spec);
     },
     false},
    {"SignerExpired",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       spec.signer = &pki.Issued(kInstallerSigner, {false, -2 * 86400, -86400});
       return Build(spec);
     },
     false},
    {"IssuedBelowTheSigner",
     [](Pki& pki) {
       // A leaf may not issue: a certificate below our signer is refused.
       const Identity& leaf =
           pki.Keep(testxar::MakeIssued(pki.Signer(), kInstallerSigner));
       PackageSpec spec = SignedSpec(pki);
       spec.signer = &leaf;
       spec.issuers = {&pki.Signer(), &pki.Root()};
       return Build(spec);
     },
     false},

    // Changed after signing.
    {"TocByteFlipped",
     [](Pki& pki) {
       std::string bytes = Signed(pki);
       Flip(bytes, testxar::LayoutOf(bytes).headerSize + 40);
       return bytes;
     },
     false},
    {"TocRewrittenAfterSigning",
     [](Pki& pki) {
       // A well-formed table of contents that is not the one signed.
       return testxar::ReplaceToc(Signed(pki), [](std::string& toc) {
         toc = Replace(toc, "2024-05-01", "2025-05-01");
       });
     },
     false},
    {"PayloadSwappedWithItsChecksum",
     [](Pki& pki) {
       // Other data, and a table of contents that describes it truly.
       std::string bytes = Signed(pki);
       const std::string before = kPayload;
       std::string after = before;
       after[0] = 'X';
       bytes.replace(bytes.find(before), before.size(), after);
       return testxar::ReplaceToc(bytes, [&](std::string& toc) {
         toc = Replace(toc, Sha1Hex(before), Sha1Hex(after));
       });
     },
     false},
    {"TocRecompressedUnchanged",
     [](Pki& pki) {
       // Control for the case above: recompressing alone changes nothing.
       return testxar::ReplaceToc(Signed(pki), [](std::string&) {});
     },
     true},
    {"FileDataFlipped",
     [](Pki& pki) {
       std::string bytes = Signed(pki);
       Flip(bytes, bytes.find(kPayload) + 3);
       return bytes;
     },
     false},
    {"StoredTocChecksumFlipped",
     [](Pki& pki) {
       std::string bytes = Signed(pki);
       Flip(bytes, testxar::LayoutOf(bytes).heapStart + 5);
       return bytes;
     },
     false},
    {"SignatureFlipped",
     [](Pki& pki) {
       std::string bytes = Signed(pki);
       Flip(bytes, testxar::LayoutOf(bytes).heapStart + 20 + 100);
       return bytes;
     },
     false},
    {"DataAppended",
     [](Pki& pki) {
       // Bytes beyond every file change nothing the package installs; the
       // archive stays sound and signed.
       return Signed(pki) + "trailing";
     },
     true},

    // Damaged or lying about its own lengths.
    {"Empty", [](Pki&) { return std::string(); }, false},
    {"NotAnArchive",
     [](Pki&) { return std::string("<?xml version=\"1.0\"?><xar/>"); },
     false},
    {"TruncatedInHeader",
     [](Pki& pki) { return Signed(pki).substr(0, 20); }, false},
    {"TruncatedInToc",
     [](Pki& pki) {
       const std::string bytes = Signed(pki);
       return bytes.substr(0, testxar::LayoutOf(bytes).headerSize + 30);
     },
     false},
    {"TruncatedInSignature",
     [](Pki& pki) {
       const std::string bytes = Signed(pki);
       return bytes.substr(0, testxar::LayoutOf(bytes).heapStart + 60);
     },
     false},
    {"TruncatedLastByte",
     [](Pki& pki) {
       const std::string bytes = Signed(pki);
       return bytes.substr(0, bytes.size() - 1);
     },
     false},
    {"TocLengthPastEnd",
     [](Pki& pki) {
       std::string bytes = Signed(pki);
       testxar::PutBigEndian(bytes, 8, bytes.size(), 8);
       return bytes;
     },
     false},
    {"TocLengthLargest",
     [](Pki& pki) {
       std::string bytes = Signed(pki);
       testxar::PutBigEndian(bytes, 8, UINT64_MAX, 8);
       return bytes;
     },
     false},
    {"HeaderSizePastEnd",
     [](Pki& pki) {
       std::string bytes = Signed(pki).substr(0, 1000);
       testxar::PutBigEndian(bytes, 4, 0xfffc, 2);
       return bytes;
     },
     false},
    {"InflatedLengthLarger",
     [](Pki& pki) {
       std::string bytes = Signed(pki);
       testxar::PutBigEndian(bytes, 16, UINT64_MAX, 8);
       return bytes;
     },
     false},
    {"InflatedLengthShort",
     [](Pki& pki) {
       std::string bytes = Signed(pki);
       uint64_t length = 0;
       for (int i = 0; i < 8; ++i) {
         length = (length << 8) | static_cast<unsigned char>(bytes[16 + i]);
       }
       testxar::PutBigEndian(bytes, 16, length - 1, 8);
       return bytes;
     },
     false},
    {"HeaderAlgorithmDisagreesWithToc",
     [](Pki& pki) {
       std::string bytes = Signed(pki);  // SHA-1 in the table of contents
       testxar::PutBigEndian(bytes, 24, 3, 4);
       return bytes;
     },
     false},
    {"HeaderAlgorithmNone",
     [](Pki& pki) {
       std::string bytes = Signed(pki);
       testxar::PutBigEndian(bytes, 24, 0, 4);
       return bytes;
     },
     false},
    {"HeaderNamesMd5",
     [](Pki& pki) {
       std::string bytes = Signed(pki);
       std::string name(36, '\0');
       name.replace(0, 3, "md5");
       bytes.insert(28, name);
       testxar::PutBigEndian(bytes, 4, 64, 2);
       testxar::PutBigEndian(bytes, 24, 3, 4);
       return bytes;
     },
     false},

    // Signed, but the table of contents itself is unsound.
    {"TocDeclaresDocumentType",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       spec.editToc = [](std::string& toc) {
         toc = Replace(toc, "<xar>",
                       "<!DOCTYPE xar [<!ENTITY e \"x\">]>\n<xar>");
       };
       return Build(spec);
     },
     false},
    {"FileWithoutArchivedChecksum",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       spec.editToc = [](std::string& toc) {
         const size_t at = toc.rfind("<archived-checksum");
         toc.erase(at, toc.find('\n', at) - at);
       };
       return Build(spec);
     },
     false},
    {"FileChecksumWrongInToc",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       spec.editToc = [](std::string& toc) {
         const size_t at = toc.rfind("<archived-checksum");
         const size_t hex = toc.find('>', at) + 1;
         toc[hex] = toc[hex] == '0' ? '1' : '0';
       };
       return Build(spec);
     },
     false},
    {"FileDataPastHeap",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       spec.editToc = [](std::string& toc) {
         const size_t at = toc.rfind("<length>");
         toc.insert(at + 8, "99999");
       };
       return Build(spec);
     },
     false},
    {"TwoSignatures",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       spec.editToc = [](std::string& toc) {
         const size_t begin = toc.find("  <signature");
         const size_t end = toc.find("</signature>") + 13;
         toc.insert(begin, toc.substr(begin, end - begin));
       };
       return Build(spec);
     },
     false},
    {"TwoTocChecksums",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       spec.editToc = [](std::string& toc) {
         const size_t begin = toc.find("  <checksum");
         const size_t end = toc.find("</checksum>") + 12;
         toc.insert(begin, toc.substr(begin, end - begin));
       };
       return Build(spec);
     },
     false},
    {"TocChecksumStyleMd5",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       spec.editToc = [](std::string& toc) {
         toc = Replace(toc, "<checksum style=\"sha1\"",
                       "<checksum style=\"md5\"");
       };
       return Build(spec);
     },
     false},
    {"CertificateNotBase64",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       spec.editToc = [](std::string& toc) {
         toc = Replace(toc, "<X509Certificate>", "<X509Certificate>*");
       };
       return Build(spec);
     },
     false},
};

class SignedByOrvoTest : public testing::TestWithParam<Case> {};

TEST_P(SignedByOrvoTest, AcceptsOnlyTheMakersIntactPackage) {
  Pki pki;
  const std::string bytes = GetParam().build(pki);
  const std::string path = testing::TempDir() + "signed_by_orvo_" +
                           GetParam().name + ".pkg";
  ASSERT_TRUE(testxar::WriteBytes(path, bytes));
  EXPECT_EQ(platform::SignedByOrvo(path), GetParam().expected);
  std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Packages, SignedByOrvoTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

TEST(SignedByOrvoFiles, UnreadablePathsAreFalse) {
  EXPECT_FALSE(platform::SignedByOrvo(""));
  EXPECT_FALSE(platform::SignedByOrvo(testing::TempDir() + "no-such.pkg"));
  EXPECT_FALSE(platform::SignedByOrvo(testing::TempDir()));
}

}  // namespace
