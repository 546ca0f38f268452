// PackageIsRelease: the package's own metadata must name our identifier and
// the version the manifest announced, wherever the packaging tools put it.
#include <gtest/gtest.h>

#include <functional>

#include "platform/platform.h"
#include "tests/pkgsig/test_build.h"
#include "tests/pkgsig/test_xar.h"
#include "tests/support/temp_dir.h"

namespace {

using testxar::PackageFile;
using testxar::PackageSpec;

// The builders below write this version unless told otherwise, so a row states only what it
// changes. PackageInfoOlderVersion and PackageInfoDataChanged announce 1.4.0 instead.
const char kVersion[] = "1.3.0";

// With no arguments the metadata agrees with the manifest in both identifier and version, so a row
// passes just the value that should disagree.
std::string PackageInfo(const std::string& id = kPkgIdentifier,
                        const std::string& version = kVersion) {
  return testxar::PackageInfoXml(id, version);
}

std::string Distribution(const std::string& id = kPkgIdentifier,
                         const std::string& version = kVersion) {
  return testxar::DistributionXml(id, version);
}

// An unsigned archive: the release check reads metadata whoever signed it.
std::string Package(std::vector<PackageFile> files,
                    std::function<void(std::string&)> editToc = {}) {
  // No signer is set here, and both arguments are moved in because the spec is used once.
  PackageSpec spec;
  spec.files = std::move(files);
  spec.editToc = std::move(editToc);
  return testxar::BuildPackage(spec);
}

struct Case {
  const char* name;
  // Runs inside the test, so no archive is built while the table is being initialised.
  std::function<std::string()> build;
  std::string version;  // what the manifest announced
  bool expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure, not
// the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Each name becomes part of a test name, so it must be unique and hold only letters, digits and
// underscores.
const Case kCases[] = {
    // Where the metadata lies and how it is stored.
    {"NoMetadata",
     [] { return Package({{"Doreza.pkg/Payload", "payload"}}); }, kVersion,
     true},
    {"ComponentPackageInfoCompressed",
     [] { return Package({{"Doreza.pkg/PackageInfo", PackageInfo()}}); },
     kVersion, true},
    {"ComponentPackageInfoStored",
     [] {
       // The trailing false stores the data uncompressed, so this row and the one above cover both
       // ways of reading it.
       return Package({{"Doreza.pkg/PackageInfo", PackageInfo(), false}});
     },
     kVersion, true},
    {"FlatPackageInfoAtTop",
     [] { return Package({{"PackageInfo", PackageInfo()}}); }, kVersion,
     true},
    {"ProductArchive",
     [] {
       return Package({{"Distribution", Distribution()},
                       {"Doreza.pkg/PackageInfo", PackageInfo()},
                       {"Doreza.pkg/Payload", "payload"}});
     },
     kVersion, true},
    {"PackageInfoWithoutVersion",
     [] {
       // Written by hand because the builder takes a version. A missing version attribute is not a
       // mismatch as long as the identifier is right.
       return Package({{"PackageInfo",
                        "<pkg-info identifier=\"" +
                            std::string(kPkgIdentifier) + "\"/>"}});
     },
     kVersion, true},

    // A package relabelled as another release or product.
    {"PackageInfoOlderVersion",
     [] { return Package({{"Doreza.pkg/PackageInfo", PackageInfo()}}); },
     "1.4.0", false},
    {"PackageInfoVersionNotExact",
     [] {
       // The announced 1.3.0 is a prefix of this version, so a prefix comparison would wrongly
       // accept it.
       return Package({{"Doreza.pkg/PackageInfo",
                        PackageInfo(kPkgIdentifier, "1.3.0-beta")}});
     },
     kVersion, false},
    {"PackageInfoOtherIdentifier",
     [] {
       return Package(
           {{"Doreza.pkg/PackageInfo", PackageInfo("example.other.tool")}});
     },
     kVersion, false},
    {"PackageInfoEmptyIdentifier",
     [] { return Package({{"PackageInfo", PackageInfo("")}}); }, kVersion,
     false},
    {"DistributionOlderVersion",
     [] {
       // No PackageInfo is present, so the refusal has to come from the Distribution alone.
       return Package({{"Distribution", Distribution(kPkgIdentifier, "1.2.0")},
                       {"Doreza.pkg/Payload", "payload"}});
     },
     kVersion, false},
    {"DistributionOtherIdentifier",
     [] {
       return Package({{"Distribution", Distribution("example.other.tool")}});
     },
     kVersion, false},
    {"DistributionAgreesComponentNot",
     [] {
       // One file that agrees does not outweigh another that disagrees.
       return Package(
           {{"Distribution", Distribution()},
            {"Doreza.pkg/PackageInfo", PackageInfo(kPkgIdentifier, "1.2.0")}});
     },
     kVersion, false},
    {"SecondComponentDisagrees",
     [] {
       // The matching component comes first, so a check that stopped at the first match would
       // answer true here.
       return Package(
           {{"Doreza.pkg/PackageInfo", PackageInfo()},
            {"Extra.pkg/PackageInfo", PackageInfo(kPkgIdentifier, "1.2.0")}});
     },
     kVersion, false},

    // Files elsewhere are not package metadata.
    {"PackageInfoTwoLevelsDown",
     [] {
       // Identifier and version are both wrong, so the answer can be true only if a PackageInfo at
       // this depth is ignored.
       return Package(
           {{"Doreza.pkg/Resources/PackageInfo", PackageInfo("x", "0.0.1")}});
     },
     kVersion, true},
    {"DistributionInAFolder",
     [] {
       return Package({{"Doreza.pkg/Distribution", Distribution("x", "0.1")}});
     },
     kVersion, true},
    {"NameWithSlashIsNotAFolder",
     [] {
       return Package({{"Misc", PackageInfo("x", "0.0.1")}},
                      [](std::string& toc) {
                        // The element is 17 characters long: 6 for the opening tag, 4 for Misc, 7
                        // for the closing tag. If it were absent, replace would throw and the row
                        // could not pass on an unedited archive.
                        const size_t at = toc.find("<name>Misc</name>");
                        toc.replace(at, 17, "<name>A.pkg/PackageInfo</name>");
                      });
     },
     kVersion, true},

    // Metadata that cannot be read leaves doubt.
    {"PackageInfoMalformed",
     [] { return Package({{"PackageInfo", "<pkg-info identifier="}}); },
     kVersion, false},
    {"PackageInfoOtherRoot",
     [] {
       // This is well-formed XML, so the refusal rests on what it contains and not on a parse
       // error.
       return Package({{"PackageInfo", "<bundle identifier=\"x\"/>"}});
     },
     kVersion, false},
    {"PackageInfoDeclaresEntities",
     [] {
       // Expanded, the entity would yield the announced 1.3.0; a document that declares entities
       // is refused all the same.
       return Package(
           {{"PackageInfo", "<!DOCTYPE pkg-info [<!ENTITY v \"1.3.0\">]>"
                            "<pkg-info version=\"&v;\"/>"}});
     },
     kVersion, false},
    {"PackageInfoTooLarge",
     [] {
       // The metadata matches and stays valid XML; only the comment of 1,048,576 spaces before the
       // root element makes it too large. Stored compressed, it takes little room in the archive,
       // so the limit has to apply to the inflated size.
       std::string big = PackageInfo();
       big.insert(big.find("<pkg-info"),
                  "<!--" + std::string(1u << 20, ' ') + "-->");
       return Package({{"Doreza.pkg/PackageInfo", big}});
     },
     kVersion, false},
    {"PackageInfoUnknownEncoding",
     [] {
       return Package({{"PackageInfo", PackageInfo()}}, [](std::string& toc) {
         // The string is 18 characters long. Only the label in the table of contents changes,
         // while the data stays as it was packed.
         const size_t at = toc.find("application/x-gzip");
         toc.replace(at, 18, "application/x-bzip2");
       });
     },
     kVersion, false},
    {"PackageInfoDataChanged",
     [] {
       // Stored uncompressed so that the version can be found and changed in the archive's raw
       // bytes.
       std::string bytes =
           Package({{"Doreza.pkg/PackageInfo", PackageInfo(), false}});
       const size_t at = bytes.find("version=\"1.3.0\"");
       // The text version=" takes 9 characters, so offset 11 is the 3 of 1.3.0 and the file now
       // reads 1.4.0. That is what this row announces, so only the check of the data against its
       // recorded checksum can refuse it.
       bytes[at + 11] = '4';
       return bytes;
     },
     "1.4.0", false},
    {"NotAnArchive", [] { return std::string("PackageInfo"); }, kVersion,
     false},
};

class IsRelease : public testing::TestWithParam<Case> {};

TEST_P(IsRelease, Meta) {
  const testsupport::TempDir dir;
  const std::string path = dir / "update.pkg";
  ASSERT_TRUE(testxar::WriteBytes(path, GetParam().build()));
  EXPECT_EQ(platform::PackageIsRelease(testxar::Opened(path),
                                       GetParam().version),
            GetParam().expected);
}

// The empty prefix leaves names such as IsRelease.Meta/NoMetadata, which can be used as a test
// filter.
INSTANTIATE_TEST_SUITE_P(, IsRelease,
                         testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// A file that cannot be opened gives false, the same answer as metadata that cannot be read.
TEST(PackageIsReleaseFiles, MissingFileIsFalse) {
  EXPECT_FALSE(platform::PackageIsRelease(
      testxar::Opened(testing::TempDir() + "no-such.pkg"), kVersion));
}

}  // namespace
