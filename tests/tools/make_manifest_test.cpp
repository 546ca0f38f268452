// make-manifest writes what it is given, with the package's digest, and
// refuses what the updater in the field would not accept.
#include <gtest/gtest.h>

#include <filesystem>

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
