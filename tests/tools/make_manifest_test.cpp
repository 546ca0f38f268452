// make-manifest writes what it is given, with the package's digest, and
// refuses what the updater in the field would not accept.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/tools/make_manifest_run.h"

namespace make_manifest_test {
namespace {

TEST(MakeManifest, WritesVersionAddressAndDigest) {
  const std::string package = WritePackage("manifest_fields.pkg", "1.3.0");
  const std::string out = testing::TempDir() + "manifest_fields.json";
  const ToolRun run = RunMakeManifest(
      {package, "--version", "1.3.0", "--url", kUrl, "--out", out});
  ASSERT_EQ(run.exitCode, 0);
  const std::string sha = Sha256Hex(ReadFile(package));
  EXPECT_EQ(ReadFile(out), "{\n"
                           "  \"mac_version\": \"1.3.0\",\n"
                           "  \"mac_url\": \"" + std::string(kUrl) + "\",\n"
                           "  \"mac_sha256\": \"" + sha + "\",\n"
                           "  \"version\": \"1.3.0\"\n"
                           "}\n");

  // Without --out the same text goes to standard output.
  const ToolRun toStdout =
      RunMakeManifest({package, "--version", "1.3.0", "--url", kUrl});
  EXPECT_EQ(toStdout.exitCode, 0);
  EXPECT_EQ(toStdout.out, ReadFile(out));
}

struct Refusal {
  const char* name;
  std::string packageVersion;  // what the package's metadata says
  std::vector<std::string> args;  // after the package path
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

const Refusal kRefusals[] = {
    {"HttpUrl", "1.3.0",
     {"--version", "1.3.0", "--url", "http://orvo.example/Doreza.pkg"}},
    {"OtherHost", "1.3.0",
     {"--version", "1.3.0", "--url", "https://elsewhere.example/Doreza.pkg"}},
    {"HostAsPrefixOfAnother", "1.3.0",
     {"--version", "1.3.0", "--url", "https://orvo.example.net/Doreza.pkg"}},
    {"HostWithPort", "1.3.0",
     {"--version", "1.3.0", "--url", "https://orvo.example:8443/Doreza.pkg"}},
    {"NotAPackage", "1.3.0",
     {"--version", "1.3.0", "--url", "https://orvo.example/Doreza.dmg"}},
    {"PackageSuffixInQuery", "1.3.0",
     {"--version", "1.3.0", "--url", "https://orvo.example/get?f=.pkg&x"}},
    {"QuoteInUrl", "1.3.0",
     {"--version", "1.3.0", "--url", "https://orvo.example/a\".pkg"}},
    {"BackslashInUrl", "1.3.0",
     {"--version", "1.3.0", "--url", "https://orvo.example/a\\.pkg"}},
    {"TwoNumbers", "1.3", {"--version", "1.3", "--url", kUrl}},
    {"LeadingLetter", "v1.3.0", {"--version", "v1.3.0", "--url", kUrl}},
    {"QuoteInVersion", "1.3.0\"", {"--version", "1.3.0\"", "--url", kUrl}},
    {"PackageOfAnotherVersion", "1.2.0", {"--version", "1.3.0", "--url", kUrl}},
    {"NoUrl", "1.3.0", {"--version", "1.3.0"}},
    {"NoVersion", "1.3.0", {"--url", kUrl}},
    {"UnknownOption", "1.3.0",
     {"--version", "1.3.0", "--url", kUrl, "--force"}},
    {"OptionTwice", "1.3.0",
     {"--version", "1.3.0", "--version", "1.3.0", "--url", kUrl}},
};

class MakeManifestRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(MakeManifestRefuses, AndWritesNothing) {
  const std::string package =
      WritePackage(std::string("refused_") + GetParam().name + ".pkg",
                   GetParam().packageVersion);
  const std::string out =
      testing::TempDir() + "refused_" + GetParam().name + ".json";
  std::filesystem::remove(out);
  std::vector<std::string> args{package};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  args.insert(args.end(), {"--out", out});
  const ToolRun run = RunMakeManifest(args);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Arguments, MakeManifestRefuses,
                         testing::ValuesIn(kRefusals),
                         [](const auto& info) { return info.param.name; });

// The signature the plug-in checks: a package it would refuse is never
// announced.
struct SignatureRefusal {
  const char* name;
  std::function<const testxar::Identity*()> signer;
};

void PrintTo(const SignatureRefusal& r, std::ostream* os) { *os << r.name; }

const SignatureRefusal kSignatureRefusals[] = {
    {"Unsigned", [] { return nullptr; }},
    {"SignedByAnotherIdentity",
     [] {
       static const testxar::Identity other = testxar::MakeIssued(
           MakerRoot(), "Developer ID Installer: Someone Else (0THER0NE1)");
       return &other;
     }},
    {"SignedUnderAnotherRoot",
     [] {
       static const testxar::Identity root =
           testxar::MakeRoot("Orvo Test Root");
       static const testxar::Identity signer =
           testxar::MakeIssued(root, TOOLS_TEST_SIGNER);
       return &signer;
     }},
};

class MakeManifestRefusesSignature
    : public testing::TestWithParam<SignatureRefusal> {};

TEST_P(MakeManifestRefusesSignature, WithTheSignerNamed) {
  const std::string name = std::string("unsigned_") + GetParam().name;
  const std::string package =
      WritePackage(name + ".pkg", "1.3.0", GetParam().signer());
  const std::string out = testing::TempDir() + name + ".json";
  std::filesystem::remove(out);
  const ToolRun run = RunMakeManifest(
      {package, "--version", "1.3.0", "--url", kUrl, "--out", out});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(run.err, "make-manifest: " + package + " is not signed by " +
                         TOOLS_TEST_SIGNER + " under the trusted roots\n");
}

INSTANTIATE_TEST_SUITE_P(Packages, MakeManifestRefusesSignature,
                         testing::ValuesIn(kSignatureRefusals),
                         [](const auto& info) { return info.param.name; });

TEST(MakeManifest, SaysWhatTheRefusedPackageNames) {
  testxar::PackageSpec spec;
  spec.files = {
      {"Distribution", testxar::DistributionXml(kIdentifier, "1.2.0")},
      {"Doreza.pkg/PackageInfo",
       testxar::PackageInfoXml("example.other", "1.2.0")}};
  spec.signer = &MakerSigner();
  spec.issuers = {&MakerRoot()};
  const std::string package = testing::TempDir() + "names_other.pkg";
  ASSERT_TRUE(testxar::WriteBytes(package, testxar::BuildPackage(spec)));
  const ToolRun run =
      RunMakeManifest({package, "--version", "1.3.0", "--url", kUrl});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "make-manifest: " + package + " is not a readable package of " +
                kIdentifier + " version 1.3.0\n"
                "make-manifest: Distribution names identifier " +
                kIdentifier + ", version 1.2.0\n"
                "make-manifest: Doreza.pkg/PackageInfo names identifier "
                "example.other, version 1.2.0\n");
}

TEST(MakeManifest, MissingPackageIsRefused) {
  const std::string out = testing::TempDir() + "missing_package.json";
  std::filesystem::remove(out);
  const ToolRun run =
      RunMakeManifest({testing::TempDir() + "no-such.pkg", "--version",
                       "1.3.0", "--url", kUrl, "--out", out});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace make_manifest_test
