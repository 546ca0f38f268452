// The binaries that ship hold the build's values as constants, and none
// holds the test programs' definition that lets a process set them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "build_values.h"
#include "tests/support/test_config.h"
#include "trusted_roots_pem.h"

namespace {

std::vector<std::string> Paths(const std::string& list) {
  std::vector<std::string> paths;
  std::istringstream in(list);
  for (std::string path; std::getline(in, path, '|');) paths.push_back(path);
  return paths;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Holds(const std::string& bytes, const std::string& text) {
  return bytes.find(text) != std::string::npos;
}

TEST(ShippedBinaries, HoldNoSettableValues) {
  // The search finds the marker where it is.
  ASSERT_TRUE(Holds(Bytes(TEST_PROGRAM), testconfig::kSeamMarker));
  for (const std::string& path : Paths(SHIPPED)) {
    SCOPED_TRACE(path);
    const std::string bytes = Bytes(path);
    ASSERT_FALSE(bytes.empty());
    EXPECT_FALSE(Holds(bytes, testconfig::kSeamMarker));
  }
}

TEST(ShippedBinaries, HoldTheBuildValues) {
  const std::vector<std::string> values = {kSiteHost, kInstallerSigner,
                                           kPkgIdentifier, kTrustedRootsPem};
  for (const std::string& path : Paths(SHIPPED_WITH_VALUES)) {
    SCOPED_TRACE(path);
    const std::string bytes = Bytes(path);
    ASSERT_FALSE(bytes.empty());
    for (const std::string& value : values) {
      EXPECT_TRUE(value.empty() || Holds(bytes, value)) << value;
    }
  }
}

}  // namespace
