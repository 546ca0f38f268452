// The trust decision with bundles and clocks of the test's choosing:
// timestamp tokens counted only when they may be, the installer key purpose
// on the signer, and the revocation lists of the bundle.
#include <gtest/gtest.h>

#include <ctime>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/pkgsig/certificate_chain.h"
#include "platform/pkgsig/package_signature.h"
#include "platform/pkgsig/xar_reader.h"
#include "tests/pkgsig/test_xar.h"

namespace {

using testxar::CertOptions;
using testxar::Identity;
using testxar::PackageSpec;

constexpr char kSigner[] = "Developer ID Installer: Orvo Trust (TRU5T0RV0)";
constexpr long kDay = 86400;
constexpr char kTimestamping[] = "critical,timeStamping";

// Identities of one case, made on demand: keys take a while to make.
struct Pki {
  const Identity& Root() {
    if (!root) root = testxar::MakeRoot("Orvo Trust Root");
    return *root;
  }
  const Identity& Issued(const Identity& issuer, const std::string& name,
                         const CertOptions& options = {}) {
    made.push_back(testxar::MakeIssued(issuer, name, options));
    return made.back();
  }
  const Identity& Leaf(const CertOptions& options = {}) {
    return Issued(Root(), kSigner, options);
  }
  const Identity& Other(const std::string& rootName) {
    made.push_back(testxar::MakeRoot(rootName));
    return made.back();
  }
  std::optional<Identity> root;
  std::deque<Identity> made;
};

// Signed as productsign signs: RSA and CMS by `leaf`, the CMS signature
// stamped by `authority` (none: no token) at `stampedAt` from now.
PackageSpec Stamped(Pki& pki, const Identity& leaf, const Identity* authority,
                    long stampedAt) {
  PackageSpec spec;
  spec.files = {{"Doreza.pkg/Payload", "payload"}};
  spec.signer = &leaf;
  spec.issuers = {&pki.Root()};
  spec.cmsSigner = &leaf;
  spec.cmsIssuers = {&pki.Root()};
  spec.timestampAuthority = authority;
  spec.timestampIssuers = {&pki.Root()};
  spec.timestampAt = stampedAt;
  return spec;
}

// Apple's timestamp signers live about six weeks: this one expired
// eighteen days ago.
const Identity& ExpiredAuthority(Pki& pki) {
  return pki.Issued(pki.Root(), "Orvo Timestamp Signer",
                    {.validFrom = -60 * kDay,
                     .validTo = -18 * kDay,
                     .extendedKeyUsage = kTimestamping});
}

const Identity& CurrentAuthority(Pki& pki) {
  return pki.Issued(pki.Root(), "Orvo Timestamp Signer",
                    {.validFrom = -30 * kDay,
                     .validTo = 30 * kDay,
                     .extendedKeyUsage = kTimestamping});
}

// A Developer ID Installer leaf that expired a month ago.
const Identity& ExpiredLeaf(Pki& pki) {
  return pki.Leaf({.validFrom = -400 * kDay, .validTo = -30 * kDay});
}

struct Built {
  std::string bundle;   // PEM
  std::string package;  // bytes
};

struct Case {
  const char* name;
  std::function<Built(Pki&)> build;
  bool expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Built WithRoot(Pki& pki, const PackageSpec& spec) {
  return {testxar::CertPem(pki.Root()), testxar::BuildPackage(spec)};
}

// The root and a list by it revoking `revoked`.
Built WithCrl(Pki& pki, const PackageSpec& spec,
              const std::vector<const Identity*>& revoked) {
  return {testxar::CertPem(pki.Root()) +
              testxar::MakeCrlPem(pki.Root(), revoked),
          testxar::BuildPackage(spec)};
}

const Case kCases[] = {
    // Timestamps as Apple's are: the authority has expired by now, but was
    // valid when it stamped, and so was the signer.
    {"ExpiredLeafExpiredAuthority",
     [](Pki& pki) {
       return WithRoot(pki, Stamped(pki, ExpiredLeaf(pki),
                                    &ExpiredAuthority(pki), -40 * kDay));
     },
     true},
    {"ExpiredLeafStampedViaIntermediate",
     [](Pki& pki) {
       const Identity& ca =
           pki.Issued(pki.Root(), "Orvo Timestamp Certification Authority",
                      {.isCa = true, .validFrom = -300 * kDay});
       const Identity& tsa = pki.Issued(
           ca, "Orvo Timestamp Signer",
           {.validFrom = -60 * kDay, .validTo = -18 * kDay,
            .extendedKeyUsage = kTimestamping});
       PackageSpec spec = Stamped(pki, ExpiredLeaf(pki), &tsa, -40 * kDay);
       spec.timestampIssuers = {&ca, &pki.Root()};
       return WithRoot(pki, spec);
     },
     true},
    {"ExpiredLeafWithoutToken",
     [](Pki& pki) {
       return WithRoot(pki, Stamped(pki, ExpiredLeaf(pki), nullptr, 0));
     },
     false},
    {"ExpiredLeafStampedAfterItExpired",
     [](Pki& pki) {
       return WithRoot(pki, Stamped(pki, ExpiredLeaf(pki),
                                    &CurrentAuthority(pki), -20 * kDay));
     },
     false},
    {"TokenBeforeItsAuthorityWasValid",
     [](Pki& pki) {
       const Identity& tsa = pki.Issued(
           pki.Root(), "Orvo Timestamp Signer",
           {.validFrom = -10 * kDay, .extendedKeyUsage = kTimestamping});
       return WithRoot(pki, Stamped(pki, ExpiredLeaf(pki), &tsa, -40 * kDay));
     },
     false},
    {"TokenAfterItsAuthorityExpired",
     [](Pki& pki) {
       const Identity& leaf =
           pki.Leaf({.validFrom = -400 * kDay, .validTo = -5 * kDay});
       return WithRoot(pki,
                       Stamped(pki, leaf, &ExpiredAuthority(pki), -10 * kDay));
     },
     false},
    {"TokenInTheFuture",
     [](Pki& pki) {
       // Only a day ahead would the signer be valid.
       const Identity& leaf =
           pki.Leaf({.validFrom = kDay / 2, .validTo = 2 * kDay});
       return WithRoot(pki, Stamped(pki, leaf, &CurrentAuthority(pki), kDay));
     },
     false},
    {"TokenAheadWithinClockSkew",
     [](Pki& pki) {
       // Valid from two minutes ahead, stamped three minutes ahead: a clock
       // that runs slow by less than five minutes.
       const Identity& leaf = pki.Leaf({.validFrom = 120, .validTo = kDay});
       return WithRoot(pki, Stamped(pki, leaf, &CurrentAuthority(pki), 180));
     },
     true},
    {"TokenFromUnknownAuthority",
     [](Pki& pki) {
       const Identity& other = pki.Other("Orvo Trust Root");
       const Identity& tsa = pki.Issued(
           other, "Orvo Timestamp Signer",
           {.validFrom = -60 * kDay, .extendedKeyUsage = kTimestamping});
       PackageSpec spec = Stamped(pki, ExpiredLeaf(pki), &tsa, -40 * kDay);
       spec.timestampIssuers = {&other};
       return WithRoot(pki, spec);
     },
     false},
    {"TokenOverOtherData",
     [](Pki& pki) {
       PackageSpec spec = Stamped(pki, ExpiredLeaf(pki),
                                  &ExpiredAuthority(pki), -40 * kDay);
       spec.timestampOtherData = true;
       return WithRoot(pki, spec);
     },
     false},
    // An authority without the timestamping purpose cannot be made here:
    // OpenSSL's token writer refuses it. The chain check that refuses it is
    // in apple_chain_test (an installer leaf as authority).

    // The installer key purpose, whatever the name says.
    {"LeafWithInstallerPurpose",
     [](Pki& pki) {
       return WithRoot(pki, Stamped(pki, pki.Leaf(), nullptr, 0));
     },
     true},
    {"LeafWithInstallerPurposeNotCritical",
     [](Pki& pki) {
       const Identity& leaf =
           pki.Leaf({.extendedKeyUsage = "1.2.840.113635.100.4.13"});
       return WithRoot(pki, Stamped(pki, leaf, nullptr, 0));
     },
     true},
    {"LeafWithoutKeyPurpose",
     [](Pki& pki) {
       const Identity& leaf = pki.Leaf({.extendedKeyUsage = ""});
       return WithRoot(pki, Stamped(pki, leaf, nullptr, 0));
     },
     false},
    {"LeafForTlsServers",
     [](Pki& pki) {
       const Identity& leaf =
           pki.Leaf({.extendedKeyUsage = "critical,serverAuth"});
       return WithRoot(pki, Stamped(pki, leaf, nullptr, 0));
     },
     false},
    {"TimestampCertWithSignersName",
     [](Pki& pki) {
       const Identity& leaf = pki.Leaf({.extendedKeyUsage = kTimestamping});
       return WithRoot(pki, Stamped(pki, leaf, nullptr, 0));
     },
     false},
    {"RsaOnlyWithoutKeyPurpose",
     [](Pki& pki) {
       PackageSpec spec =
           Stamped(pki, pki.Leaf({.extendedKeyUsage = ""}), nullptr, 0);
       spec.cmsSigner = nullptr;
       return WithRoot(pki, spec);
     },
     false},
    {"CmsSignerWithoutKeyPurpose",
     [](Pki& pki) {
       PackageSpec spec = Stamped(pki, pki.Leaf(), nullptr, 0);
       spec.cmsSigner = &pki.Leaf({.extendedKeyUsage = ""});
       return WithRoot(pki, spec);
     },
     false},

    // Revocation lists in the bundle.
    {"RevokedLeaf",
     [](Pki& pki) {
       const Identity& leaf = pki.Leaf();
       return WithCrl(pki, Stamped(pki, leaf, nullptr, 0), {&leaf});
     },
     false},
    {"RevokedLeafRsaOnly",
     [](Pki& pki) {
       const Identity& leaf = pki.Leaf();
       PackageSpec spec = Stamped(pki, leaf, nullptr, 0);
       spec.cmsSigner = nullptr;
       return WithCrl(pki, spec, {&leaf});
     },
     false},
    {"RevokedLeafWithToken",
     [](Pki& pki) {
       const Identity& leaf = ExpiredLeaf(pki);
       return WithCrl(pki,
                      Stamped(pki, leaf, &ExpiredAuthority(pki), -40 * kDay),
                      {&leaf});
     },
     false},
    {"ListRevokingAnotherCertificate",
     [](Pki& pki) {
       const Identity& other = pki.Leaf();
       return WithCrl(pki, Stamped(pki, pki.Leaf(), nullptr, 0), {&other});
     },
     true},
    {"EmptyList",
     [](Pki& pki) {
       return WithCrl(pki, Stamped(pki, pki.Leaf(), nullptr, 0), {});
     },
     true},
    {"ListForgedInTheRootsName",
     [](Pki& pki) {
       // Same issuer name, another key: the list says nothing.
       const Identity& forger = pki.Other("Orvo Trust Root");
       const Identity& leaf = pki.Leaf();
       return Built{testxar::CertPem(pki.Root()) +
                        testxar::MakeCrlPem(forger, {&leaf}),
                    testxar::BuildPackage(Stamped(pki, leaf, nullptr, 0))};
     },
     true},
    {"RevokedIntermediate",
     [](Pki& pki) {
       const Identity& mid = pki.Issued(pki.Root(), "Orvo Intermediate",
                                        {.isCa = true});
       const Identity& leaf = pki.Issued(mid, kSigner);
       PackageSpec spec = Stamped(pki, leaf, nullptr, 0);
       spec.issuers = {&mid, &pki.Root()};
       spec.cmsIssuers = {&mid, &pki.Root()};
       return WithCrl(pki, spec, {&mid});
     },
     false},
    {"LeafRevokedByItsIntermediate",
     [](Pki& pki) {
       const Identity& mid = pki.Issued(pki.Root(), "Orvo Intermediate",
                                        {.isCa = true});
       const Identity& leaf = pki.Issued(mid, kSigner);
       PackageSpec spec = Stamped(pki, leaf, nullptr, 0);
       spec.issuers = {&mid, &pki.Root()};
       spec.cmsIssuers = {&mid, &pki.Root()};
       return Built{testxar::CertPem(pki.Root()) +
                        testxar::MakeCrlPem(mid, {&leaf}),
                    testxar::BuildPackage(spec)};
     },
     false},
    {"RevokedAuthorityTokenDoesNotCount",
     [](Pki& pki) {
       const Identity& tsa = ExpiredAuthority(pki);
       return WithCrl(
           pki, Stamped(pki, ExpiredLeaf(pki), &tsa, -40 * kDay), {&tsa});
     },
     false},
};

class Trust : public testing::TestWithParam<Case> {};

TEST_P(Trust, Verdict) {
  Pki pki;
  const Built built = GetParam().build(pki);
  const auto trust = pkgsig::ReadTrustBundle(built.bundle);
  ASSERT_TRUE(trust);
  pkgsig::MemorySource source(built.package.data(), built.package.size());
  const auto archive = pkgsig::ReadArchive(source);
  ASSERT_TRUE(archive);
  EXPECT_EQ(pkgsig::SignaturesVerify(*archive, *trust, kSigner,
                                     std::time(nullptr)),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(, Trust,
                         testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// The same package, judged at different clocks: the token keeps it valid
// after its signer expired, but not once the stamped time is in the future.
TEST(SignatureTrustClock, StampOutlivesItsSigner) {
  Pki pki;
  const Identity& leaf =
      pki.Leaf({.validFrom = -400 * kDay, .validTo = -30 * kDay});
  const std::string bytes = testxar::BuildPackage(
      Stamped(pki, leaf, &ExpiredAuthority(pki), -40 * kDay));
  const auto trust = pkgsig::ReadTrustBundle(testxar::CertPem(pki.Root()));
  ASSERT_TRUE(trust);
  pkgsig::MemorySource source(bytes.data(), bytes.size());
  const auto archive = pkgsig::ReadArchive(source);
  ASSERT_TRUE(archive);
  const time_t now = std::time(nullptr);
  for (const time_t at : {now, now + 3650 * kDay, now - 39 * kDay}) {
    EXPECT_TRUE(pkgsig::SignaturesVerify(*archive, *trust, kSigner, at))
        << "at " << at - now << " s from now";
  }
  // A clock from before the signer was valid: the stamped time is in its
  // future, so the token does not count and the chain fails at that clock.
  EXPECT_FALSE(pkgsig::SignaturesVerify(*archive, *trust, kSigner,
                                        now - 401 * kDay));
}

TEST(TrustBundle, ReadsCertificatesAndListsOrNothing) {
  Pki pki;
  const std::string root = testxar::CertPem(pki.Root());
  const std::string crl = testxar::MakeCrlPem(pki.Root(), {});
  struct Row {
    const char* name;
    std::string pem;
    size_t roots;  // 0: no bundle
    size_t crls;
  };
  const Row rows[] = {
      {"empty", "", 0, 0},
      {"not PEM", "roots", 0, 0},
      {"root", root, 1, 0},
      {"root and list", crl + root, 1, 1},
      {"list only", crl, 0, 0},
      {"damaged block after the root",
       root + "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
       0, 0},
      {"truncated root", root.substr(0, root.size() / 2), 0, 0},
  };
  for (const Row& row : rows) {
    const auto bundle = pkgsig::ReadTrustBundle(row.pem);
    EXPECT_EQ(bundle.has_value(), row.roots > 0) << row.name;
    if (!bundle) continue;
    EXPECT_EQ(bundle->roots.size(), row.roots) << row.name;
    EXPECT_EQ(bundle->crls.size(), row.crls) << row.name;
  }
}

}  // namespace
