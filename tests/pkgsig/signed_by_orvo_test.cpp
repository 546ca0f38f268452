// SignedByOrvo against packages built here and then damaged or mislabelled.
// The process trusts the test root PKG_TEST_ROOT alone and expects the
// signer kInstallerSigner (test_build.h).
#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <functional>
#include <optional>

#include "platform/platform.h"
#include "tests/pkgsig/test_build.h"
#include "tests/pkgsig/test_xar.h"
#include "tests/support/hex.h"
#include "tests/support/temp_dir.h"

namespace {

using testxar::Identity;
using testxar::PackageSpec;

// Keys take a while to make; each test makes only the identities it uses.
struct Pki {
  // Loaded from the build's own root and not freshly made, because the process trusts that root
  // alone; nothing issued by a new one would pass.
  const Identity& Root() {
    if (!root) root = testxar::BuiltRoot(PKG_TEST_ROOT);
    return *root;
  }
  // Returns the same identity on every call, so a case can name the signer several times and mean
  // one key and certificate.
  const Identity& Signer() {
    if (!signer) signer = testxar::MakeIssued(Root(), kInstallerSigner);
    return *signer;
  }
  // Makes a new identity on every call, even for a name used before. It is always issued directly
  // by the root; a case that needs another issuer calls MakeIssued and passes the result to Keep.
  const Identity& Issued(const std::string& name,
                         const testxar::CertOptions& options = {}) {
    others.push_back(testxar::MakeIssued(Root(), name, options));
    return others.back();
  }
  // Package specs hold pointers to identities, so a temporary has to be stored here before its
  // address is taken.
  const Identity& Keep(Identity id) {
    others.push_back(std::move(id));
    return others.back();
  }
  std::optional<Identity> root;
  std::optional<Identity> signer;
  // A deque, because push_back leaves references to earlier elements valid. In a vector, growth
  // would move the identities and leave the specs with dangling pointers.
  std::deque<Identity> others;
};

// Packed uncompressed, so that cases can find these bytes in the finished archive and change them.
const char kPayload[] = "PAYLOAD-BYTES-0123456789";

// In seconds, the unit of the certificate and timestamp offsets.
constexpr long kDay = 86400;
// Valid from three days ago until yesterday.
const testxar::CertOptions kExpired{.validFrom = -3 * kDay,
                                    .validTo = -kDay};

// Apple's markers on Developer ID certificates.
const testxar::MarkerExtension kLeafMarker{"1.2.840.113635.100.6.1.14"};
// Accepted on an issuing certificate but not on a leaf; the leaf marker has the opposite rule.
const testxar::MarkerExtension kIntermediateMarker{"1.2.840.113635.100.6.2.6"};
// Shares the arc 1.2.840.113635.100.6 with the two known markers, so a check that accepted the
// whole arc would let it through.
const testxar::MarkerExtension kUnknownCritical{"1.2.840.113635.100.6.99.1"};

// The common starting point: a package that verifies, with an RSA signature and no CMS one. The
// returned spec points into the Pki, which must outlive it.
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

// Signed as productsign signs: RSA and CMS by the same identity, the CMS
// signature stamped by a timestamp authority of the trusted root.
PackageSpec DistributionSpec(Pki& pki, const Identity& signer,
                             long stampedAt = -60) {
  // Also creates the standard signer, even when the next line replaces it with another.
  PackageSpec spec = SignedSpec(pki);
  spec.signer = &signer;
  spec.cmsSigner = &signer;
  spec.cmsIssuers = {&pki.Root()};
  // Valid since 30 days ago, so both the default stamp of a minute ago and the stamps of two days
  // ago used below fall within its lifetime.
  spec.timestampAuthority = &pki.Issued(
      "Orvo Test Timestamp Signer",
      {.validFrom = -30 * kDay, .extendedKeyUsage = "critical,timeStamping"});
  spec.timestampIssuers = {&pki.Root()};
  // Seconds relative to now, with negative values in the past.
  spec.timestampAt = stampedAt;
  return spec;
}

std::string Build(const PackageSpec& spec) {
  return testxar::BuildPackage(spec);
}

std::string Signed(Pki& pki) { return Build(SignedSpec(pki)); }

// Exclusive-or with 1 changes the byte whatever its value. An offset past the end makes at()
// throw, so a case cannot pass without having damaged anything.
void Flip(std::string& bytes, size_t offset) { bytes.at(offset) ^= 0x01; }

// Changes the first occurrence only. Throwing when the text is absent keeps a refusal case from
// running on a package that was never altered.
std::string Replace(std::string text, const std::string& from,
                    const std::string& to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("no " + from);
  return text.replace(at, from.size(), to);
}

struct Case {
  const char* name;
  // Gets a fresh Pki and returns the finished bytes, so nothing is signed until the test runs.
  std::function<std::string(Pki&)> build;
  bool expected;
};

// Lets GoogleTest print the row's name for a failing case.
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
       // The name is padded with zero bytes to 36, so the header grows from 28 to 64 bytes, the
       // size written into its 2-byte field at offset 4. The table of contents and the heap simply
       // move along, and the signature does not cover the header.
       name.replace(0, 6, "sha256");
       bytes.insert(28, name);
       testxar::PutBigEndian(bytes, 4, 64, 2);
       return bytes;
     },
     true},
    {"ChainThroughIntermediate",
     [](Pki& pki) {
       const Identity& mid = pki.Issued("Orvo Test Intermediate", {.isCa = true});
       // Issued would sign with the root, so the leaf is made under the intermediate and then
       // kept.
       const Identity& leaf =
           pki.Keep(testxar::MakeIssued(mid, kInstallerSigner));
       PackageSpec spec = SignedSpec(pki);
       spec.signer = &leaf;
       // The issuers run from the signer's own issuer up to the root.
       spec.issuers = {&mid, &pki.Root()};
       return Build(spec);
     },
     true},
    {"LeafCertificateOnly",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       // The archive carries no issuer at all; the chain still completes because the root is
       // already trusted by the process.
       spec.issuers = {};
       return Build(spec);
     },
     true},

    // Certificates as Apple issues them: critical marker extensions that
    // OpenSSL does not know, each where Apple puts it.
    {"AppleMarkersOnLeafAndIntermediate",
     [](Pki& pki) {
       const Identity& mid = pki.Issued(
           "Orvo Test Intermediate",
           {.isCa = true, .markers = {kIntermediateMarker}});
       // Each marker sits on the kind of certificate it belongs to, so although both are critical,
       // the chain is accepted.
       const Identity& leaf = pki.Keep(testxar::MakeIssued(
           mid, kInstallerSigner, {.markers = {kLeafMarker}}));
       PackageSpec spec = SignedSpec(pki);
       spec.signer = &leaf;
       spec.issuers = {&mid, &pki.Root()};
       return Build(spec);
     },
     true},
    {"UnknownCriticalExtensionOnLeaf",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       // The known leaf marker is there too, so the refusal must come from the unknown extension
       // beside it.
       spec.signer = &pki.Issued(kInstallerSigner,
                                 {.markers = {kLeafMarker, kUnknownCritical}});
       return Build(spec);
     },
     false},
    {"UnknownCriticalExtOnIntermediate",
     [](Pki& pki) {
       const Identity& mid = pki.Issued(
           "Orvo Test Intermediate",
           {.isCa = true, .markers = {kUnknownCritical}});
       // The leaf carries no marker, which leaves the intermediate as the sole reason for the
       // refusal.
       const Identity& leaf =
           pki.Keep(testxar::MakeIssued(mid, kInstallerSigner));
       PackageSpec spec = SignedSpec(pki);
       spec.signer = &leaf;
       spec.issuers = {&mid, &pki.Root()};
       return Build(spec);
     },
     false},
    {"IntermediateMarkerOnLeaf",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       // OpenSSL knows neither marker, so recognising the identifier is not enough: its place in
       // the chain has to be checked as well.
       spec.signer =
           &pki.Issued(kInstallerSigner, {.markers = {kIntermediateMarker}});
       return Build(spec);
     },
     false},
    {"LeafMarkerOnIntermediate",
     [](Pki& pki) {
       const Identity& mid = pki.Issued(
           "Orvo Test Intermediate", {.isCa = true, .markers = {kLeafMarker}});
       const Identity& leaf =
           pki.Keep(testxar::MakeIssued(mid, kInstallerSigner));
       PackageSpec spec = SignedSpec(pki);
       spec.signer = &leaf;
       spec.issuers = {&mid, &pki.Root()};
       return Build(spec);
     },
     false},

    // Tables of contents as productbuild writes them.
    {"NameRepeatedIdentically",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       // This edit is made before signing, so the signature covers the changed table. ReplaceToc,
       // used further down, changes a package that is already signed.
       spec.editToc = [](std::string& toc) {
         toc = Replace(toc, "<name>Payload</name>",
                       "<name>Payload</name><name>Payload</name>"
                       "<name>Payload</name>");
       };
       return Build(spec);
     },
     true},
    {"NameCopiesDiffer",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       spec.editToc = [](std::string& toc) {
         // Repeated names are accepted only if they are equal; otherwise two readers could take
         // the same file for Payload and for Scripts.
         toc = Replace(toc, "<name>Payload</name>",
                       "<name>Payload</name><name>Scripts</name>");
       };
       return Build(spec);
     },
     false},
    {"ChecksumStylesInCapitals",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       spec.editToc = [](std::string& toc) {
         // The replacement has the same 12 characters in length but no longer matches the
         // lower-case pattern, so searching again from the same position moves on and the loop
         // ends.
         for (size_t at = 0; (at = toc.find("style=\"sha1\"", at)) !=
                             std::string::npos;) {
           toc.replace(at, 12, "style=\"SHA1\"");
         }
       };
       return Build(spec);
     },
     true},
    {"ChecksumStyleShaMeansSha1",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       spec.editToc = [](std::string& toc) {
         // Only the first file's style changes, so SHA and sha1 stand side by side in one table.
         toc = Replace(toc, "<archived-checksum style=\"sha1\"",
                       "<archived-checksum style=\"SHA\"");
       };
       return Build(spec);
     },
     true},

    // RSA and CMS signatures together, the CMS one timestamped.
    {"RsaAndCmsSignatures",
     [](Pki& pki) { return Build(DistributionSpec(pki, pki.Signer())); },
     true},
    {"CmsWithoutTimestamp",
     [](Pki& pki) {
       PackageSpec spec = DistributionSpec(pki, pki.Signer());
       // A signer that is valid now needs no timestamp.
       spec.timestampAuthority = nullptr;
       return Build(spec);
     },
     true},
    {"ExpiredSignerWithTrustedTimestamp",
     [](Pki& pki) {
       // The certificate was valid from three days ago until yesterday, so a stamp of two days ago
       // falls inside that span and the signature still counts.
       return Build(DistributionSpec(
           pki, pki.Issued(kInstallerSigner, kExpired), -2 * kDay));
     },
     true},
    {"ExpiredSignerWithoutTimestamp",
     [](Pki& pki) {
       PackageSpec spec = DistributionSpec(
           pki, pki.Issued(kInstallerSigner, kExpired), -2 * kDay);
       // With no token the signer is judged at the present time, a day after it expired.
       spec.timestampAuthority = nullptr;
       return Build(spec);
     },
     false},
    {"ExpiredSignerStampedAfterExpiry",
     [](Pki& pki) {
       PackageSpec spec = DistributionSpec(
           pki, pki.Issued(kInstallerSigner, kExpired), -2 * kDay);
       // An hour ago the signer had already been expired for 23 hours. The token itself is sound
       // but proves too late a time.
       spec.timestampAt = -3600;
       return Build(spec);
     },
     false},
    {"ExpiredSignerUntrustedStamp",
     [](Pki& pki) {
       // Has the trusted root's name but a key of its own, so a match by name alone would accept
       // the stamp.
       const Identity& other = pki.Keep(testxar::MakeRoot("Orvo Test Root"));
       PackageSpec spec = DistributionSpec(
           pki, pki.Issued(kInstallerSigner, kExpired), -2 * kDay);
       spec.timestampAuthority = &pki.Keep(testxar::MakeIssued(
           other, "Orvo Test Timestamp Signer",
           {.validFrom = -30 * kDay,
            .extendedKeyUsage = "critical,timeStamping"}));
       spec.timestampIssuers = {&other};
       return Build(spec);
     },
     false},
    {"ExpiredSignerStampOverOtherData",
     [](Pki& pki) {
       PackageSpec spec = DistributionSpec(
           pki, pki.Issued(kInstallerSigner, kExpired), -2 * kDay);
       spec.timestampOtherData = true;
       return Build(spec);
     },
     false},
    {"CmsByAnotherIdentity",
     [](Pki& pki) {
       PackageSpec spec = DistributionSpec(pki, pki.Signer());
       // The RSA signature is still by the right signer, but a second signature that is present
       // must name that signer too.
       spec.cmsSigner = &pki.Issued("Developer ID Installer: Someone Else");
       return Build(spec);
     },
     false},
    {"CmsBySameNameUnderUntrustedRoot",
     [](Pki& pki) {
       const Identity& other = pki.Keep(testxar::MakeRoot("Orvo Test Root"));
       PackageSpec spec = DistributionSpec(pki, pki.Signer());
       spec.cmsSigner =
           &pki.Keep(testxar::MakeIssued(other, kInstallerSigner));
       // The CMS signature brings its own complete chain, which ends in a root that is not
       // trusted.
       spec.cmsIssuers = {&other};
       return Build(spec);
     },
     false},
    {"CmsSignatureFlipped",
     [](Pki& pki) {
       PackageSpec spec = DistributionSpec(pki, pki.Signer());
       // Without a token the signature value is the last field of the CMS structure, so the byte
       // ten from the end lies in it. With one, the flip would land in the token.
       spec.timestampAuthority = nullptr;
       spec.editCms = [](std::string& der) { Flip(der, der.size() - 10); };
       return Build(spec);
     },
     false},
    {"CmsSignsEmbeddedOtherContent",
     [](Pki& pki) {
       PackageSpec spec = DistributionSpec(pki, pki.Signer());
       // The CMS signature is made over content it carries itself, so it could be valid in itself
       // and yet say nothing about this archive.
       spec.cmsEmbeddedContent = "not the table of contents checksum";
       return Build(spec);
     },
     false},
    {"CmsNotDer",
     [](Pki& pki) {
       PackageSpec spec = DistributionSpec(pki, pki.Signer());
       // 0x30 opens a DER sequence, and read as a length it means 48. The outer sequence fits in
       // the 64 bytes, but the one inside it claims 48 bytes where only 46 remain.
       spec.editCms = [](std::string& der) { der.assign(64, '\x30'); };
       return Build(spec);
     },
     false},
    {"CmsPaddingNotZero",
     [](Pki& pki) {
       std::string bytes = Build(DistributionSpec(pki, pki.Signer()));
       // The last byte of the reserved space: after the SHA-1 checksum, the
       // 2048-bit RSA signature and the CMS signature.
       Flip(bytes, testxar::LayoutOf(bytes).heapStart + 20 + 256 +
                       testxar::kCmsReservedBytes - 1);
       return bytes;
     },
     false},
    {"RsaBrokenCmsIntact",
     [](Pki& pki) {
       PackageSpec spec = DistributionSpec(pki, pki.Signer());
       // The certificate is still the signer's, but the RSA signature comes from another key. The
       // intact CMS signature does not make up for it.
       spec.signingKey = &pki.Issued("Developer ID Installer: Someone Else");
       return Build(spec);
     },
     false},
    {"TwoCmsSignatures",
     [](Pki& pki) {
       PackageSpec spec = DistributionSpec(pki, pki.Signer());
       spec.editToc = [](std::string& toc) {
         const size_t begin = toc.find("  <x-signature");
         // The closing tag is 14 characters and its line break one more. As the search began at
         // the indentation, whole lines are copied.
         const size_t end = toc.find("</x-signature>") + 15;
         toc.insert(begin, toc.substr(begin, end - begin));
       };
       return Build(spec);
     },
     false},

    // Not signed, or not by the maker.
    {"Unsigned",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       // The issuers stay in the spec; what is missing is a signature.
       spec.signer = nullptr;
       return Build(spec);
     },
     false},
    {"SignedByAnotherIdentity",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       // The chain leads to the trusted root, so the name alone decides.
       spec.signer = &pki.Issued("Developer ID Installer: Someone Else");
       return Build(spec);
     },
     false},
    {"SignerWithoutInstallerKeyPurpose",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       // Name and chain are right, but the certificate has no extended key usage.
       spec.signer = &pki.Issued(kInstallerSigner, {.extendedKeyUsage = ""});
       return Build(spec);
     },
     false},
    {"SignerNameWithSuffix",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       // A single trailing space is enough, because names are compared exactly and not trimmed.
       spec.signer = &pki.Issued(std::string(kInstallerSigner) + " ");
       return Build(spec);
     },
     false},
    {"SignerNameTruncated",
     [](Pki& pki) {
       const std::string name(kInstallerSigner);
       PackageSpec spec = SignedSpec(pki);
       // One character short, so the certificate's name is a prefix of the expected one; this is
       // the counterpart of the suffix case above.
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
       // The archive supplies this root itself, but a root found in the archive earns no trust
       // from being there.
       spec.issuers = {&fakeRoot};
       return Build(spec);
     },
     false},
    {"SelfSignedSigner",
     [](Pki& pki) {
       const Identity& self = pki.Keep(testxar::MakeRoot(kInstallerSigner));
       PackageSpec spec = SignedSpec(pki);
       spec.signer = &self;
       // The certificate is its own issuer and bears the right name, so only the lack of a path to
       // the trusted root refuses it.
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
       // The certificate and its chain are genuine; the signature value does not fit the
       // certificate's public key.
       spec.signingKey = &pki.Issued("Developer ID Installer: Someone Else");
       return Build(spec);
     },
     false},
    {"IntermediateMissingFromChain",
     [](Pki& pki) {
       const Identity& mid = pki.Issued("Orvo Test Intermediate", {.isCa = true});
       const Identity& leaf =
           pki.Keep(testxar::MakeIssued(mid, kInstallerSigner));
       PackageSpec spec = SignedSpec(pki);
       spec.signer = &leaf;
       // The root is there, but it did not issue the leaf, and the certificate that links the two
       // is absent.
       spec.issuers = {&pki.Root()};
       return Build(spec);
     },
     false},
    {"SignerExpired",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       // The RSA signature has no timestamp to fall back on, so expiry is measured at the present
       // time.
       spec.signer = &pki.Issued(kInstallerSigner, kExpired);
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
       // The chain is complete and each signature in it is good, so the refusal comes from the
       // signer not being a certificate authority.
       spec.issuers = {&pki.Signer(), &pki.Root()};
       return Build(spec);
     },
     false},

    // Changed after signing.
    {"TocByteFlipped",
     [](Pki& pki) {
       std::string bytes = Signed(pki);
       // Forty bytes past the header lies inside the compressed table of contents.
       Flip(bytes, testxar::LayoutOf(bytes).headerSize + 40);
       return bytes;
     },
     false},
    {"TocRewrittenAfterSigning",
     [](Pki& pki) {
       // A well-formed table of contents that is not the one signed.
       return testxar::ReplaceToc(Signed(pki), [](std::string& toc) {
         // Only a date changes and the table is compressed again, so it still parses; its checksum
         // is what no longer agrees with the signed one.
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
       // Same length as before, P becoming X, so every offset in the archive stays correct and the
       // table needs only a new checksum for the file.
       bytes.replace(bytes.find(before), before.size(), after);
       return testxar::ReplaceToc(bytes, [&](std::string& toc) {
         toc = Replace(toc, testxar::ChecksumHex("sha1", before),
                       testxar::ChecksumHex("sha1", after));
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
       // The payload is stored as it is, so this hits its fourth byte. The table and signature
       // remain intact, and only the file's own checksum shows the change.
       Flip(bytes, bytes.find(kPayload) + 3);
       return bytes;
     },
     false},
    {"StoredTocChecksumFlipped",
     [](Pki& pki) {
       std::string bytes = Signed(pki);
       // The heap begins with the 20-byte SHA-1 checksum of the table, and offset 5 lies within
       // it.
       Flip(bytes, testxar::LayoutOf(bytes).heapStart + 5);
       return bytes;
     },
     false},
    {"SignatureFlipped",
     [](Pki& pki) {
       std::string bytes = Signed(pki);
       // Skips the 20-byte checksum, then goes 100 bytes into the 256-byte RSA signature.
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
       // Keeps the 20-byte checksum and 40 of the signature's 256 bytes.
       return bytes.substr(0, testxar::LayoutOf(bytes).heapStart + 60);
     },
     false},
    {"TruncatedLastByte",
     [](Pki& pki) {
       const std::string bytes = Signed(pki);
       // Extra bytes at the end are accepted, but a missing one is not, since the heap is then
       // shorter than the table says.
       return bytes.substr(0, bytes.size() - 1);
     },
     false},
    {"TocLengthPastEnd",
     [](Pki& pki) {
       std::string bytes = Signed(pki);
       // The field at offset 8 holds the compressed length of the table. The whole file's size is
       // already too much, because the table starts only after the header.
       testxar::PutBigEndian(bytes, 8, bytes.size(), 8);
       return bytes;
     },
     false},
    {"TocLengthLargest",
     [](Pki& pki) {
       std::string bytes = Signed(pki);
       // Adding a 28-byte header to this value wraps round to 27, so a bounds check that adds
       // before comparing would accept it.
       testxar::PutBigEndian(bytes, 8, UINT64_MAX, 8);
       return bytes;
     },
     false},
    {"HeaderSizePastEnd",
     [](Pki& pki) {
       // Cut to 1000 bytes so that a header size of 65532, near the most a 2-byte field can hold,
       // is sure to lie past the end.
       std::string bytes = Signed(pki).substr(0, 1000);
       testxar::PutBigEndian(bytes, 4, 0xfffc, 2);
       return bytes;
     },
     false},
    {"InflatedLengthLarger",
     [](Pki& pki) {
       std::string bytes = Signed(pki);
       // The field at offset 16 holds the inflated length. It must not be used to reserve memory
       // before it has been checked.
       testxar::PutBigEndian(bytes, 16, UINT64_MAX, 8);
       return bytes;
     },
     false},
    {"InflatedLengthShort",
     [](Pki& pki) {
       std::string bytes = Signed(pki);
       uint64_t length = 0;
       for (int i = 0; i < 8; ++i) {
         // The cast matters where char is signed: a byte of 0x80 or above would be extended with
         // ones and overwrite the higher bytes gathered so far.
         length = (length << 8) | static_cast<unsigned char>(bytes[16 + i]);
       }
       // One byte too few: the table inflates to more than the header declares, and a cut-off
       // table is not accepted in its place.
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
       // The table still names SHA-1 and the stored checksum is right, but a header that declares
       // no algorithm is refused.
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
       // The package was built with SHA-1, so the algorithm field has to be set to 3 for the name
       // after the header to apply. The sha256 case above had that value already.
       testxar::PutBigEndian(bytes, 24, 3, 4);
       return bytes;
     },
     false},

    // Signed, but the table of contents itself is unsound.
    {"TocDeclaresDocumentType",
     [](Pki& pki) {
       PackageSpec spec = SignedSpec(pki);
       spec.editToc = [](std::string& toc) {
         // Signed along with the rest and never used by the table, so the declaration alone is the
         // reason for refusal.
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
         // Removes the last such element up to its line break. The signature covers the table
         // without it, so only the rule that file data needs a checksum can refuse this.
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
         // Whatever the digit was, it changes and stays a valid hex digit, so the checksum still
         // parses but is wrong.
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
         // The tag is 8 characters long, so the digits go in front of the old value: a length of
         // 24 would become 9999924.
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
         // Twelve characters of closing tag and a line break, so the copy is made of whole lines.
         // Both signatures are the same, and it is their number that is refused.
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
         // Eleven characters for the closing tag and one for the line break. The search string
         // does not match archived-checksum elements, as those have no space and bracket before
         // the word checksum.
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
         // The digest and the header still stand for SHA-1; only the label in the table changes.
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
         // An asterisk is outside the base64 alphabet. Only the first certificate, the one the
         // verdict depends on, is spoiled.
         toc = Replace(toc, "<X509Certificate>", "<X509Certificate>*");
       };
       return Build(spec);
     },
     false},
};

class ByOrvo : public testing::TestWithParam<Case> {};

TEST_P(ByOrvo, Verdict) {
  // Declared before the package is built because the specs point into it, and new for each case so
  // that no identities are shared.
  Pki pki;
  const std::string bytes = GetParam().build(pki);
  const testsupport::TempDir dir;
  const std::string path = dir / "update.pkg";
  ASSERT_TRUE(testxar::WriteBytes(path, bytes));
  EXPECT_EQ(platform::SignedByOrvo(testxar::Opened(path)), GetParam().expected);
}

// With the empty prefix, a single case runs under a name such as ByOrvo.Verdict/Unsigned.
INSTANTIATE_TEST_SUITE_P(, ByOrvo, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// An empty path, a missing file and a folder each give false and not an exception, so a caller has
// one answer to handle.
TEST(SignedByOrvoFiles, UnreadablePathsAreFalse) {
  EXPECT_FALSE(platform::SignedByOrvo(testxar::Opened("")));
  EXPECT_FALSE(platform::SignedByOrvo(
      testxar::Opened(testing::TempDir() + "no-such.pkg")));
  EXPECT_FALSE(platform::SignedByOrvo(testxar::Opened(testing::TempDir())));
}

}  // namespace
