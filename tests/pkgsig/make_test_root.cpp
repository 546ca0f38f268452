// make_test_root ROOT.pem: makes the root that a build under test compiles
// in, with its key beside it (ROOT.pem.key) for the tests that sign
// packages under it. Run by the build, before the library that embeds it.
#include <cstdio>
#include <exception>

#include "tests/pkgsig/test_xar.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_test_root ROOT.pem\n");
    return 2;
  }
  try {
    // Long-lived, so a build folder does not outlive its root.
    constexpr long kTwentyYears = 20L * 365 * 24 * 3600;
    const testxar::Identity root =
        testxar::MakeRoot("Orvo Test Root", kTwentyYears);
    if (!testxar::WriteRoot(root, argv[1])) {
      std::fprintf(stderr, "make_test_root: cannot write %s\n", argv[1]);
      return 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_test_root: %s\n", error.what());
    return 1;
  }
  return 0;
}
