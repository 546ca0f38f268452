// A host may quit while the updater's detached check or download is at
// work: nothing the thread uses may be torn down under it by the exit
// handlers. Each run is one process that starts the thread and returns from
// main after a delay that lands somewhere in the thread's work (TLS
// handshake, transfer, digest, signature check).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ostream>
#include <string>

#include "tests/pkgsig/test_xar.h"
#include "tests/support/hex.h"
#include "tests/support/https_server.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace {

// A signed package of some size, so that its digest and signature check
// take a while.
std::string Package() {
  const testxar::Identity root = testxar::BuiltRoot(PKG_TEST_ROOT);
  const testxar::Identity signer =
      testxar::MakeIssued(root, INSTALLER_SIGNER);
  testxar::PackageSpec spec;
  spec.files = {
      {"Doreza.pkg/PackageInfo",
       testxar::PackageInfoXml("example.orvo.doreza", "1.3.0")},
      {"Doreza.pkg/Payload", testhttps::Bytes(4 << 20), false},
  };
  spec.signer = &signer;
  spec.issuers = {&root};
  return testxar::BuildPackage(spec);
}

struct Mode {
  const char* name;
  int runs;
};

void PrintTo(const Mode& mode, std::ostream* os) { *os << mode.name; }

class ExitDuringWork : public testing::TestWithParam<Mode> {};

TEST_P(ExitDuringWork, EveryRunEndsCleanly) {
  testhttps::HttpsServer::Options options;
  options.caFile = TLS_CA_FILE;
  testhttps::HttpsServer server(options);
  ASSERT_TRUE(server.Ok());
  const std::string package = Package();
  const std::string sha = testsupport::Sha256Hex(package);
  server.Respond("/files/Doreza-1.3.0.pkg", 200, package);
  server.Respond("/updates/doreza.json", 200,
                 R"({"mac_version": "1.3.0", "mac_url": ")" +
                     server.Url("/files/Doreza-1.3.0.pkg") +
                     R"(", "mac_sha256": ")" + sha +
                     R"(", "version": "1.3.0"})");
  // A stand-in for the desktop's opener, so a run that gets that far opens
  // nothing.
  const testsupport::TempDir bin("doreza-one-shot-bin");
  ASSERT_EQ(testsupport::RunCommand("printf '#!/bin/sh\\nexit 0\\n' > " +
                                    bin / "xdg-open" + " && chmod 700 " +
                                    bin / "xdg-open")
                .status,
            0);
  const char* path = getenv("PATH");
  const std::string savedPath = path ? path : "/usr/bin:/bin";
  setenv("PATH", (bin.Path() + ":" + savedPath).c_str(), 1);

  const Mode& mode = GetParam();
  for (int run = 0; run < mode.runs; ++run) {
    const testsupport::TempDir home("doreza-one-shot");
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.Path().c_str(), 1);
    // Spread the moments of exit over the thread's work.
    const std::string delay = std::to_string(run * 7 % 60);
    const testsupport::ProgramResult result = testsupport::RunProgram(
        {ONE_SHOT, server.Host(), mode.name, delay, sha});
    EXPECT_EQ(result.status, 0)
        << "run " << run << " after " << delay << " ms: " << result.err;
  }
  setenv("PATH", savedPath.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_RUNTIME_DIR");
}

INSTANTIATE_TEST_SUITE_P(, ExitDuringWork,
                         testing::Values(Mode{"check", 10},
                                         Mode{"download", 10}),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
