// make-manifest writes what it is given, with the package's digest, and
// refuses what the updater in the field would not accept, saying why.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tests/support/hex.h"
#include "tests/support/small_disk.h"
#include "tests/tools/make_manifest_run.h"
#include "doreza_version.h"
#include "updater/version.h"

namespace make_manifest_test {
namespace {

using testsupport::ProgramResult;

// `text` with every "PKG" replaced by the package's path.
std::string WithPackage(std::string text, const std::string& path) {
  // The search resumes after the inserted path, not at its start: a temporary folder whose own
  // name held "PKG" would otherwise be replaced again without end.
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
      {package, "--release", "1.3.0", "--url", kUrl, "--out", out});
  ASSERT_EQ(run.status, 0) << run.err;
  // The expected digest is computed here from the package's bytes, so it does not depend on what
  // the tool reports.
  const std::string sha = testsupport::Sha256Hex(ReadFile(package));
  // The text is compared whole, which fixes the order of the keys, the indentation and the final
  // newline as well as the values. The release appears under two keys, and both must hold it.
  EXPECT_EQ(ReadFile(out), "{\n"
                           "  \"mac_version\": \"1.3.0\",\n"
                           "  \"mac_url\": \"" + std::string(kUrl) + "\",\n"
                           "  \"mac_sha256\": \"" + sha + "\",\n"
                           "  \"version\": \"1.3.0\"\n"
                           "}\n");

  // Without --out the same text goes to standard output; the release's
  // version under its older name and values after "=" are the same command.
  const ProgramResult toStdout = RunMakeManifest(
      {package, "--version", "1.3.0", "--url=" + std::string(kUrl)});
  EXPECT_EQ(toStdout.status, 0) << toStdout.err;
  EXPECT_EQ(toStdout.out, ReadFile(out));
}

// Alone, --version is the tool's own version.
TEST(MakeManifest, VersionAlonePrintsTheToolsVersion) {
  const ProgramResult run = RunMakeManifest({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string("make-manifest ") + kVersionText + "\n");
  EXPECT_EQ(run.err, "");
}

TEST(MakeManifest, HelpNamesEveryOptionAndDefault) {
  const ProgramResult run = RunMakeManifest({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Help that was asked for goes to standard output with exit 0, unlike the refusals below, which
  // use standard error and exit 2.
  EXPECT_TRUE(run.out.starts_with(
      "usage: make-manifest PACKAGE --release X.Y.Z --url URL [--out FILE]\n"
      "       make-manifest --version\n"))
      << run.out;
  for (const char* text : {"PACKAGE ", "--release X.Y.Z ", "--url URL ",
                           "--out FILE ", "--help ", "standard output"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text;
  }
}

// A command line the tool refuses before it reads the package: exit 2, one
// line naming the option or value, nothing written.
struct UsageCase {
  // Also the test's name in GoogleTest and part of its scratch file names, so it must be unique in
  // the table and hold only letters and digits.
  const char* name;
  std::vector<std::string> args;  // "PKG" stands for a good package
  std::string error;              // the line, after "make-manifest: "
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages;
// without it a failure would show the struct's raw bytes.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

const std::string kSeeHelp = " (see make-manifest --help)";

// Builds a case that is wrong in its version alone, with the version repeated in the expected
// message, so that the two cannot drift apart.
UsageCase BadVersion(const char* name, const std::string& version) {
  return {name,
          {"PKG", "--release", version, "--url", kUrl},
          "--release " + version +
              " is not a version the updater reads (three numbers X.Y.Z, "
              "each within 32 bits)"};
}

UsageCase BadUrl(const char* name, const std::string& url) {
  return {name,
          {"PKG", "--release", "1.3.0", "--url", url},
          "--url " + url +
              " must begin with https://orvo.example/ and end in .pkg"};
}

// Some cases break two rules and so fix which is reported: OutTwice and Misspelt also lack --url,
// yet the repeated or unknown option is named, and QuoteInVersion is no valid version either, yet
// the character is named. Beyond32Bits is one above the largest signed value, 2147483647.
// PackageSuffixInQuery holds ".pkg" but ends in "&x", and HostAsPrefixOfAnother fails because a
// slash must follow the host. The quote and backslash URLs have the right start and end, so only
// the character can be at fault.
const UsageCase kUsageCases[] = {
    {"Misspelt", {"PKG", "--verison", "1.3.0"}, "unknown option --verison"},
    {"UnknownFlag", {"PKG", "--release", "1.3.0", "--url", kUrl, "--force"},
     "unknown option --force"},
    {"OptionTwice",
     {"PKG", "--release", "1.3.0", "--release", "1.3.0", "--url", kUrl},
     "--release given twice (--version is its older name)"},
    {"BothSpellings",
     {"PKG", "--release", "1.3.0", "--version", "1.3.0", "--url", kUrl},
     "--release given twice (--version is its older name)"},
    {"OutTwice", {"PKG", "--out", "a", "--out", "a", "--release", "1.3.0"},
     "--out given twice"},
    {"NoValue", {"PKG", "--url", kUrl, "--release"},
     "--release needs a value (X.Y.Z)"},
    {"NoValueOlderSpelling", {"PKG", "--url", kUrl, "--version"},
     "--version needs a value (X.Y.Z)"},
    {"EmptyValue", {"PKG", "--url", "", "--release", "1.3.0"},
     "--url needs a value (URL)"},
    {"NoUrl", {"PKG", "--release", "1.3.0"}, "--url is required"},
    {"NoVersion", {"PKG", "--url", kUrl}, "--release is required"},
    {"NoPackage", {"--release", "1.3.0", "--url", kUrl}, "no package given"},
    {"TwoPackages", {"PKG", "other.pkg", "--release", "1.3.0", "--url", kUrl},
     "more than one package: PKG and other.pkg"},
    BadVersion("TwoNumbers", "1.3"),
    BadVersion("LeadingLetter", "v1.3.0"),
    BadVersion("Beyond32Bits", "1.2.2147483648"),
    {"QuoteInVersion", {"PKG", "--release", "1.3.0\"", "--url", kUrl},
     "--url and --release may not hold quotes, backslashes or control "
     "characters"},
    BadUrl("HttpUrl", "http://orvo.example/Doreza.pkg"),
    BadUrl("OtherHost", "https://elsewhere.example/Doreza.pkg"),
    BadUrl("HostAsPrefixOfAnother", "https://orvo.example.net/Doreza.pkg"),
    BadUrl("HostWithPort", "https://orvo.example:8443/Doreza.pkg"),
    BadUrl("NotAPackage", "https://orvo.example/Doreza.dmg"),
    BadUrl("PackageSuffixInQuery", "https://orvo.example/get?f=.pkg&x"),
    {"QuoteInUrl",
     {"PKG", "--release", "1.3.0", "--url", "https://orvo.example/a\".pkg"},
     "--url and --release may not hold quotes, backslashes or control "
     "characters"},
    {"BackslashInUrl",
     {"PKG", "--release", "1.3.0", "--url", "https://orvo.example/a\\.pkg"},
     "--url and --release may not hold quotes, backslashes or control "
     "characters"},
};

class MakeManifestUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(MakeManifestUsage, Refused) {
  // The package is properly signed and names 1.3.0, so the refusal can only come from the command
  // line.
  const std::string package =
      WritePackage(std::string("usage_") + GetParam().name + ".pkg", "1.3.0");
  const std::string out = Scratch(std::string("usage_") + GetParam().name);
  std::vector<std::string> args;
  for (const std::string& arg : GetParam().args) {
    // Only an argument that is exactly "PKG" is replaced; inside the error text, WithPackage does
    // it wherever the word occurs, as in the TwoPackages message.
    args.push_back(arg == "PKG" ? package : arg);
  }
  // Gives the tool a place to write, so that the absence of the file means something. OutTwice
  // brings its own --out and is left as it is. In the NoValue cases the added "--out" lands right
  // after the option that lacks a value, so they also require that an option's name is not taken
  // as that value.
  if (std::find(args.begin(), args.end(), "--out") == args.end()) {
    args.insert(args.end(), {"--out", out});
  }
  const std::string error = WithPackage(GetParam().error, package);
  const ProgramResult run = RunMakeManifest(args);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "make-manifest: " + error + kSeeHelp + "\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(std::filesystem::exists(out));
  // OutTwice names the relative path "a", which would appear in the working directory that the
  // tool inherits from this process.
  EXPECT_FALSE(std::filesystem::exists("a"));
}

INSTANTIATE_TEST_SUITE_P(, MakeManifestUsage,
                         testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return info.param.name; });

// What the tool finds in a file it is asked to announce: exit 1, what it
// found, nothing written.
struct FindingCase {
  const char* name;
  // A function rather than a path, so that files, keys and packages are made when the case runs
  // and not while the table is initialised at program start.
  std::function<std::string()> makeFile;  // its path
  std::string error;  // after "make-manifest: "; PKG stands for the path
};

void PrintTo(const FindingCase& c, std::ostream* os) { *os << c.name; }

std::string ScratchFile(const std::string& name, const std::string& bytes) {
  const std::string path = Scratch(name);
  EXPECT_TRUE(testxar::WriteBytes(path, bytes));
  return path;
}

// Each of the two files is wrong in a different way: Distribution has our identifier with version
// 1.2.0, PackageInfo has version 1.3.0 with another identifier. The tool must report both, one
// line each, instead of stopping at the first.
std::string NamingOtherRelease() {
  testxar::PackageSpec spec;
  spec.files = {
      {"Distribution", testxar::DistributionXml(kIdentifier, "1.2.0")},
      {"Doreza.pkg/PackageInfo",
       testxar::PackageInfoXml("example.other", "1.3.0")}};
  // Signed as the maker signs, so that the signature gives no reason of its own to refuse the
  // package.
  spec.signer = &MakerSigner();
  spec.issuers = {&MakerRoot()};
  return ScratchFile("names_other.pkg", testxar::BuildPackage(spec));
}

// This and kNotSigned must stay above kFindings: within one source file, globals are initialised
// from top to bottom, and the table copies their text.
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
    // Read for ever, were they opened as files are.
    {"Device", [] { return std::string("/dev/zero"); },
     "cannot read PKG: is a device, not a file"},
    {"Fifo",
     [] {
       // No process opens the write end, so a plain open for reading would block and the test
       // would hang; the tool has to look at the file's type first.
       mkfifo(Scratch("pipe.pkg").c_str(), 0600);
       return Scratch("pipe.pkg");
     },
     "cannot read PKG: is a FIFO (named pipe), not a file"},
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
       // Issued under the trusted root, so the signer's name is the only thing wrong.
       static const testxar::Identity other = testxar::MakeIssued(
           MakerRoot(), "Developer ID Installer: Someone Else (0THER0NE1)");
       return WritePackage("other_signer.pkg", "1.3.0", &other);
     },
     kNotSigned},
    {"SignedUnderAnotherRoot",
     [] {
       // The reverse of the case above: the signer's name is right but its root is not the trusted
       // one. WritePackage still lists MakerRoot() as the issuer, so having the trusted root
       // listed beside the signer must not be enough.
       static const testxar::Identity root =
           testxar::MakeRoot("Orvo Test Root");
       static const testxar::Identity signer =
           testxar::MakeIssued(root, TOOLS_TEST_SIGNER);
       return WritePackage("other_root.pkg", "1.3.0", &signer);
     },
     kNotSigned},
};

class MakeManifestFinds : public testing::TestWithParam<FindingCase> {};

TEST_P(MakeManifestFinds, SaysWhat) {
  // Has to run first: it creates the file, and the path it returns is needed for both the command
  // and the expected message.
  const std::string path = GetParam().makeFile();
  const std::string out = Scratch(std::string("finding_") + GetParam().name);
  const ProgramResult run = RunMakeManifest(
      {path, "--release", "1.3.0", "--url", kUrl, "--out", out});
  // Exit 1 marks a finding about the file; exit 2 is kept for a command line that is itself wrong.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "make-manifest: " + WithPackage(GetParam().error, path) + "\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(std::filesystem::exists(out));
}

INSTANTIATE_TEST_SUITE_P(, MakeManifestFinds, testing::ValuesIn(kFindings),
                         [](const auto& info) { return info.param.name; });

// Where --out cannot take the manifest: refused before the package is read,
// with the reason; the package and whatever was under the name are kept.
struct OutCase {
  const char* name;
  // Receives the package's path, may create a link or folder beside it, and returns the value to
  // pass to --out.
  std::function<std::string(const std::string& package)> makeOut;
  std::string error;  // after "make-manifest: cannot write OUT: "
};

void PrintTo(const OutCase& c, std::ostream* os) { *os << c.name; }

const OutCase kRefusedOuts[] = {
    {"ThePackage", [](const std::string& package) { return package; },
     "it is the package; give another --out"},
    {"ALinkToThePackage",
     [](const std::string& package) {
       // The link's name differs from the package's, so comparing the two paths as text would miss
       // that writing there overwrites the package.
       std::filesystem::create_symlink(package, package + ".json");
       return package + ".json";
     },
     "it is the package; give another --out"},
    {"AFolder",
     [](const std::string& package) {
       std::filesystem::create_directory(package + ".d");
       return package + ".d";
     },
     "Is a directory"},
    {"InAMissingFolder",
     [](const std::string& package) { return package + ".none/out.json"; },
     "No such file or directory"},
};

class MakeManifestOut : public testing::TestWithParam<OutCase> {};

TEST_P(MakeManifestOut, RefusedFirst) {
  const std::string package =
      WritePackage(std::string("out_") + GetParam().name + ".pkg", "1.3.0");
  // Taken before makeOut and the run, to show at the end that neither changed the package; in the
  // first two cases --out leads to that very file.
  const std::string bytes = ReadFile(package);
  const std::string out = GetParam().makeOut(package);
  const ProgramResult run = RunMakeManifest(
      {package, "--release", "1.3.0", "--url", kUrl, "--out", out});
  EXPECT_EQ(run.status, 1);
  // rfind with position 0 can match only at the start, so this asks whether the message begins
  // with the prefix, and the next check looks for the reason in it.
  EXPECT_EQ(run.err.rfind("make-manifest: cannot write " + out + ": ", 0), 0u)
      << run.err;
  EXPECT_NE(run.err.find(GetParam().error), std::string::npos) << run.err;
  // Exactly one newline means one line of error, so no second complaint follows the refusal.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(ReadFile(package), bytes);
}

INSTANTIATE_TEST_SUITE_P(, MakeManifestOut,
                         testing::ValuesIn(kRefusedOuts),
                         [](const auto& info) { return info.param.name; });

// Names others may hold beside the output (the NAME.tmp of earlier
// versions, a symlink there) are neither written through nor removed.
TEST(MakeManifest, LeavesFilesBesideTheOutputAlone) {
  const std::string package = WritePackage("beside.pkg", "1.3.0");
  const std::string out = Scratch("beside.json");
  // Sits at the name a writer would choose if it built its temporary file as the output's name
  // plus ".tmp".
  testxar::WriteBytes(out + ".tmp", "someone's file");
  const ProgramResult first = RunMakeManifest(
      {package, "--release", "1.3.0", "--url", kUrl, "--out", out});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(ReadFile(out + ".tmp"), "someone's file");

  const std::string other = Scratch("beside-other.json");
  const std::string victim = Scratch("victim");
  testxar::WriteBytes(victim, "kept");
  // Opening this name for writing would follow the link and overwrite `victim`, and renaming or
  // deleting it would remove the link; the checks below cover both.
  std::filesystem::create_symlink(victim, other + ".tmp");
  const ProgramResult second = RunMakeManifest(
      {package, "--release", "1.3.0", "--url", kUrl, "--out", other});
  ASSERT_EQ(second.status, 0) << second.err;
  // Package, version and address are the same in both runs, so the manifests must match byte for
  // byte.
  EXPECT_EQ(ReadFile(other), ReadFile(out));
  // is_symlink looks at the link itself, so a regular file put in its place would be noticed.
  EXPECT_TRUE(std::filesystem::is_symlink(other + ".tmp"));
  EXPECT_EQ(ReadFile(victim), "kept");
}

// A full disk: the reason, the old manifest whole, no file left over.
TEST(MakeManifest, FullDiskKeepsTheOldManifest) {
  testsupport::SmallDisk disk(64 * 1024);
  // Must come before anything is written: without the mount, `disk` is an ordinary temporary
  // folder, and Fill would go on writing until the machine's real disk was full.
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  const std::string package = WritePackage("full.pkg", "1.3.0");
  const std::string out = disk / "doreza.json";
  // Written before Fill, while there is still room. Fill then writes blocks of 4096 bytes and
  // finally single bytes, so no space is left for a new manifest.
  testxar::WriteBytes(out, "old manifest");
  disk.Fill();
  const ProgramResult run = RunMakeManifest(
      {package, "--release", "1.3.0", "--url", kUrl, "--out", out});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "make-manifest: cannot write " + out +
                         ": No space left on device\n");
  EXPECT_EQ(ReadFile(out), "old manifest");
  std::vector<std::string> left;
  // An empty name yields the folder's path with a slash at the end, which is enough to list it.
  for (const auto& entry :
       std::filesystem::directory_iterator(disk / "")) {
    left.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order, so the names are sorted before the comparison.
  // "filler" is the default name that Fill gives its file.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"doreza.json", "filler"}));
}


// A build without roots would refuse every package as unsigned; it says
// what is missing instead, and how to configure it.
TEST(MakeManifest, BuildWithoutRootsNamesTheSetting) {
  // Signed by the maker like any good package, so the refusal comes from the build and not from
  // the file.
  const std::string package = WritePackage("no_roots.pkg", "1.3.0");
  const std::string out = Scratch("no_roots.json");
  // Calls RunProgram directly because RunMakeManifest always starts the ordinary build of the
  // tool.
  const ProgramResult run = testsupport::RunProgram(
      {MAKE_MANIFEST_WITHOUT_ROOTS, package, "--release", "1.3.0", "--url",
       kUrl, "--out", out});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "make-manifest: this build trusts no roots for package "
            "signatures, so it cannot check " + package +
                "; configure it with "
                "-DDOREZA_PKG_CA_FILE=platform/certs/apple-root-ca.pem\n");
  EXPECT_FALSE(std::filesystem::exists(out));
}

// The tool reads --release with the updater's own parser: every text one
// accepts the other accepts, so no announced release goes unoffered.
TEST(MakeManifest, AcceptsTheVersionsTheUpdaterReads) {
  // Only inputs are listed; the expected outcome comes from the updater's parser at run time. The
  // long numbers lie on and just past the signed 32-bit limits: 2147483647 and -2147483648 are the
  // last that fit, and 2147483648 is the first that does not.
  const char* const versions[] = {
      "1.3.0",         "1.3.0-beta",     "+1.-2.+3",      "1.2.2147483647",
      "1.2.-2147483648", "1.2.2147483648", "1.2.99999999999", "1.3",
      "v1.3.0",        "1..3",           "1.2.",          "1.2.3.4",
      "",              "1 .2.3",
  };
  int index = 0;
  for (const std::string version : versions) {
    const bool updaterReads = updater::ParseVersion(version).has_value();
    // The package names the same text as --release, so a mismatch between them cannot be the
    // reason for a refusal. The files are numbered because the texts, one of them empty, would
    // make poor file names.
    const std::string package =
        WritePackage("agree_" + std::to_string(index++) + ".pkg", version);
    const ProgramResult run =
        RunMakeManifest({package, "--release", version, "--url", kUrl});
    // A refused version must give exit 2, the code for a bad command line; exit 1, a complaint
    // about the package, fails the test in either case.
    EXPECT_EQ(run.status, updaterReads ? 0 : 2) << version << ": " << run.err;
  }
}

}  // namespace
}  // namespace make_manifest_test
