// make-manifest writes what it is given, with the package's digest, and
// refuses what the updater in the field would not accept, saying why.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/hex.h"
#include "tests/tools/make_manifest_run.h"
#include "updater/version.h"

namespace make_manifest_test {
namespace {

using testsupport::ProgramResult;

// `text` with every "PKG" replaced by the package's path.
std::string WithPackage(std::string text, const std::string& path) {
  for (std::size_t at = text.find("PKG"); at != std::string::npos;
       at = text.find("PKG", at + path.size())) {
    text.replace(at, 3, path);
  }
  return text;
}

TEST(MakeManifest, WritesVersionAddressAndDigest) {
  const std::string package = WritePackage("manifest_fields.pkg", "1.3.0");
  const std::string out = Scratch("manifest_fields.json");
  const ProgramResult run = RunMakeManifest(
      {package, "--version", "1.3.0", "--url", kUrl, "--out", out});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string sha = testsupport::Sha256Hex(ReadFile(package));
  EXPECT_EQ(ReadFile(out), "{\n"
                           "  \"mac_version\": \"1.3.0\",\n"
                           "  \"mac_url\": \"" + std::string(kUrl) + "\",\n"
                           "  \"mac_sha256\": \"" + sha + "\",\n"
                           "  \"version\": \"1.3.0\"\n"
                           "}\n");

  // Without --out the same text goes to standard output.
  const ProgramResult toStdout =
      RunMakeManifest({package, "--version", "1.3.0", "--url", kUrl});
  EXPECT_EQ(toStdout.status, 0);
  EXPECT_EQ(toStdout.out, ReadFile(out));
}

TEST(MakeManifest, HelpNamesEveryOptionAndDefault) {
  const ProgramResult run = RunMakeManifest({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.starts_with(
      "usage: make-manifest PACKAGE --version X.Y.Z --url URL [--out FILE]\n"))
      << run.out;
  for (const char* text : {"PACKAGE ", "--version X.Y.Z ", "--url URL ",
                           "--out FILE ", "--help ", "standard output"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text;
  }
}

// A command line the tool refuses before it reads the package: exit 2, one
// line naming the option or value, nothing written.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;  // "PKG" stands for a good package
  std::string error;              // the line, after "make-manifest: "
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

const std::string kSeeHelp = " (see make-manifest --help)";

UsageCase BadVersion(const char* name, const std::string& version) {
  return {name,
          {"PKG", "--version", version, "--url", kUrl},
          "--version " + version +
              " is not a version the updater reads (three numbers X.Y.Z, "
              "each within 32 bits)"};
}

UsageCase BadUrl(const char* name, const std::string& url) {
  return {name,
          {"PKG", "--version", "1.3.0", "--url", url},
          "--url " + url +
              " must begin with https://orvo.example/ and end in .pkg"};
}

const UsageCase kUsageCases[] = {
    {"Misspelt", {"PKG", "--verison", "1.3.0"}, "unknown option --verison"},
    {"UnknownFlag", {"PKG", "--version", "1.3.0", "--url", kUrl, "--force"},
     "unknown option --force"},
    {"OptionTwice",
     {"PKG", "--version", "1.3.0", "--version", "1.3.0", "--url", kUrl},
     "--version given twice"},
    {"OutTwice", {"PKG", "--out", "a", "--out", "a", "--version", "1.3.0"},
     "--out given twice"},
    {"NoValue", {"PKG", "--url", kUrl, "--version"},
     "--version needs a value (X.Y.Z)"},
    {"EmptyValue", {"PKG", "--url", "", "--version", "1.3.0"},
     "--url needs a value (URL)"},
    {"NoUrl", {"PKG", "--version", "1.3.0"}, "--url is required"},
    {"NoVersion", {"PKG", "--url", kUrl}, "--version is required"},
    {"NoPackage", {"--version", "1.3.0", "--url", kUrl}, "no package given"},
    {"TwoPackages", {"PKG", "other.pkg", "--version", "1.3.0", "--url", kUrl},
     "more than one package: PKG and other.pkg"},
    BadVersion("TwoNumbers", "1.3"),
    BadVersion("LeadingLetter", "v1.3.0"),
    BadVersion("Beyond32Bits", "1.2.2147483648"),
    {"QuoteInVersion", {"PKG", "--version", "1.3.0\"", "--url", kUrl},
     "--url and --version may not hold quotes, backslashes or control "
     "characters"},
    BadUrl("HttpUrl", "http://orvo.example/Doreza.pkg"),
    BadUrl("OtherHost", "https://elsewhere.example/Doreza.pkg"),
    BadUrl("HostAsPrefixOfAnother", "https://orvo.example.net/Doreza.pkg"),
    BadUrl("HostWithPort", "https://orvo.example:8443/Doreza.pkg"),
    BadUrl("NotAPackage", "https://orvo.example/Doreza.dmg"),
    BadUrl("PackageSuffixInQuery", "https://orvo.example/get?f=.pkg&x"),
    {"QuoteInUrl",
     {"PKG", "--version", "1.3.0", "--url", "https://orvo.example/a\".pkg"},
     "--url and --version may not hold quotes, backslashes or control "
     "characters"},
    {"BackslashInUrl",
     {"PKG", "--version", "1.3.0", "--url", "https://orvo.example/a\\.pkg"},
     "--url and --version may not hold quotes, backslashes or control "
     "characters"},
};

class MakeManifestUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(MakeManifestUsage, NamesTheProblemAndWritesNothing) {
  const std::string package =
      WritePackage(std::string("usage_") + GetParam().name + ".pkg", "1.3.0");
  const std::string out = Scratch(std::string("usage_") + GetParam().name);
  std::vector<std::string> args;
  for (const std::string& arg : GetParam().args) {
    args.push_back(arg == "PKG" ? package : arg);
  }
  if (std::find(args.begin(), args.end(), "--out") == args.end()) {
    args.insert(args.end(), {"--out", out});
  }
  const std::string error = WithPackage(GetParam().error, package);
  const ProgramResult run = RunMakeManifest(args);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "make-manifest: " + error + kSeeHelp + "\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(std::filesystem::exists("a"));
}

INSTANTIATE_TEST_SUITE_P(CommandLines, MakeManifestUsage,
                         testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return info.param.name; });

// What the tool finds in a file it is asked to announce: exit 1, what it
// found, nothing written.
struct FindingCase {
  const char* name;
  std::function<std::string()> makeFile;  // its path
  std::string error;  // after "make-manifest: "; PKG stands for the path
};

void PrintTo(const FindingCase& c, std::ostream* os) { *os << c.name; }

std::string ScratchFile(const std::string& name, const std::string& bytes) {
  const std::string path = Scratch(name);
  EXPECT_TRUE(testxar::WriteBytes(path, bytes));
  return path;
}

std::string NamingOtherRelease() {
  testxar::PackageSpec spec;
  spec.files = {
      {"Distribution", testxar::DistributionXml(kIdentifier, "1.2.0")},
      {"Doreza.pkg/PackageInfo",
       testxar::PackageInfoXml("example.other", "1.3.0")}};
  spec.signer = &MakerSigner();
  spec.issuers = {&MakerRoot()};
  return ScratchFile("names_other.pkg", testxar::BuildPackage(spec));
}

const std::string kOurs = std::string(" (identifier ") + kIdentifier + ")";
const std::string kNotSigned =
    "PKG is not signed by " TOOLS_TEST_SIGNER " under the trusted roots";

const FindingCase kFindings[] = {
    {"Missing", [] { return Scratch("no-such.pkg"); },
     "cannot read PKG: No such file or directory"},
    {"Folder",
     [] {
       std::filesystem::create_directory(Scratch("folder.pkg"));
       return Scratch("folder.pkg");
     },
     "cannot read PKG: Is a directory"},
    {"TextFile", [] { return ScratchFile("notes.pkg", "release notes\n"); },
     "PKG is not an installer package"},
    {"EmptyFile", [] { return ScratchFile("empty.pkg", ""); },
     "PKG is not an installer package"},
    {"OtherVersion", [] { return WritePackage("other_version.pkg", "1.2.0"); },
     "PKG: Doreza.pkg/PackageInfo names version 1.2.0" + kOurs +
         ", not 1.3.0" + kOurs},
    {"OtherReleaseInEveryFile", NamingOtherRelease,
     "PKG: Distribution names version 1.2.0" + kOurs + ", not 1.3.0" + kOurs +
         "\nmake-manifest: PKG: Doreza.pkg/PackageInfo names version 1.3.0 "
         "(identifier example.other), not 1.3.0" + kOurs},
    {"Unsigned", [] { return WritePackage("unsigned.pkg", "1.3.0", nullptr); },
     kNotSigned},
    {"SignedByAnotherIdentity",
     [] {
       static const testxar::Identity other = testxar::MakeIssued(
           MakerRoot(), "Developer ID Installer: Someone Else (0THER0NE1)");
       return WritePackage("other_signer.pkg", "1.3.0", &other);
     },
     kNotSigned},
    {"SignedUnderAnotherRoot",
     [] {
       static const testxar::Identity root =
           testxar::MakeRoot("Orvo Test Root");
       static const testxar::Identity signer =
           testxar::MakeIssued(root, TOOLS_TEST_SIGNER);
       return WritePackage("other_root.pkg", "1.3.0", &signer);
     },
     kNotSigned},
};

class MakeManifestFinds : public testing::TestWithParam<FindingCase> {};

TEST_P(MakeManifestFinds, SaysWhatAndWritesNothing) {
  const std::string path = GetParam().makeFile();
  const std::string out = Scratch(std::string("finding_") + GetParam().name);
  const ProgramResult run = RunMakeManifest(
      {path, "--version", "1.3.0", "--url", kUrl, "--out", out});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "make-manifest: " + WithPackage(GetParam().error, path) + "\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(std::filesystem::exists(out));
}

INSTANTIATE_TEST_SUITE_P(Files, MakeManifestFinds, testing::ValuesIn(kFindings),
                         [](const auto& info) { return info.param.name; });

// A build without roots would refuse every package as unsigned; it says
// what is missing instead, and how to configure it.
TEST(MakeManifest, BuildWithoutRootsNamesTheSetting) {
  const std::string package = WritePackage("no_roots.pkg", "1.3.0");
  const std::string out = Scratch("no_roots.json");
  const ProgramResult run = testsupport::RunProgram(
      {MAKE_MANIFEST_WITHOUT_ROOTS, package, "--version", "1.3.0", "--url",
       kUrl, "--out", out});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "make-manifest: this build trusts no roots for package "
            "signatures, so it cannot check " + package +
                "; configure it with "
                "-DDOREZA_PKG_CA_FILE=platform/certs/apple-root-ca.pem\n");
  EXPECT_FALSE(std::filesystem::exists(out));
}

// The tool reads --version with the updater's own parser: every text one
// accepts the other accepts, so no announced release goes unoffered.
TEST(MakeManifest, AcceptsTheVersionsTheUpdaterReads) {
  const char* const versions[] = {
      "1.3.0",         "1.3.0-beta",     "+1.-2.+3",      "1.2.2147483647",
      "1.2.-2147483648", "1.2.2147483648", "1.2.99999999999", "1.3",
      "v1.3.0",        "1..3",           "1.2.",          "1.2.3.4",
      "",              "1 .2.3",
  };
  int index = 0;
  for (const std::string version : versions) {
    const bool updaterReads = updater::ParseVersion(version).has_value();
    const std::string package =
        WritePackage("agree_" + std::to_string(index++) + ".pkg", version);
    const ProgramResult run =
        RunMakeManifest({package, "--version", version, "--url", kUrl});
    EXPECT_EQ(run.status, updaterReads ? 0 : 2) << version << ": " << run.err;
  }
}

}  // namespace
}  // namespace make_manifest_test
