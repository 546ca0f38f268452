// Runs the make-manifest program under test and builds the packages it is
// run on.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/pkgsig/test_xar.h"

extern char** environ;

namespace make_manifest_test {

inline constexpr char kIdentifier[] = "example.orvo.doreza";
inline constexpr char kUrl[] = "https://orvo.example/files/Doreza-1.3.0.pkg";

struct ToolRun {
  int exitCode = -1;
  std::string out;  // what it wrote to standard output
  std::string err;  // and to standard error
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline ToolRun RunMakeManifest(const std::vector<std::string>& args) {
  // Per process: ctest runs several of these tests at once.
  const std::string outPath = testing::TempDir() + "make_manifest_stdout_" +
                              std::to_string(getpid());
  const std::string errPath = testing::TempDir() + "make_manifest_stderr_" +
                              std::to_string(getpid());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> all{MAKE_MANIFEST};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ToolRun run;
  pid_t pid = 0;
  if (posix_spawn(&pid, MAKE_MANIFEST, &actions, nullptr, argv.data(),
                  environ) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
      run.exitCode = WEXITSTATUS(status);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return run;
}

// The maker's signing identity under the root the tool trusts.
inline const testxar::Identity& MakerSigner() {
  static const testxar::Identity root = testxar::SharedRoot(TOOLS_TEST_ROOT);
  static const testxar::Identity signer =
      testxar::MakeIssued(root, TOOLS_TEST_SIGNER);
  return signer;
}

inline const testxar::Identity& MakerRoot() {
  static const testxar::Identity root = testxar::SharedRoot(TOOLS_TEST_ROOT);
  return root;
}

// A component package whose PackageInfo names `version`, signed by
// `signer` (none: unsigned); its path.
inline std::string WritePackage(const std::string& name,
                                const std::string& version,
                                const testxar::Identity* signer =
                                    &MakerSigner()) {
  testxar::PackageSpec spec;
  spec.files = {
      {"Doreza.pkg/PackageInfo", testxar::PackageInfoXml(kIdentifier, version)},
      {"Doreza.pkg/Payload", "payload of " + version}};
  spec.signer = signer;
  if (signer) spec.issuers = {&MakerRoot()};
  const std::string path = testing::TempDir() + name;
  EXPECT_TRUE(testxar::WriteBytes(path, testxar::BuildPackage(spec)));
  return path;
}

inline std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(),
             nullptr);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

}  // namespace make_manifest_test
