// The chain check against certificates Apple really issued: a Developer ID
// Installer leaf (from a distributed package) and its "Developer ID
// Certification Authority", under the Apple root the project pins. The leaf
// carries Apple's critical marker extension, which OpenSSL does not know.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <vector>

#include "platform/pkgsig/apple_root_ca.h"
#include "platform/pkgsig/certificate_chain.h"
#include "tests/support/temp_dir.h"

namespace {

using pkgsig::CertPtr;

std::vector<CertPtr> ReadPem(const char* path) {
  std::vector<CertPtr> certs;
  FILE* file = std::fopen(path, "rb");
  if (!file) return certs;
  while (X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr)) {
    certs.emplace_back(cert);
  }
  std::fclose(file);
  return certs;
}

// 2024-06-01 and 2027-03-01, 00:00 UTC: while the leaf was valid, and after
// both it and its intermediate expired.
constexpr time_t kWhileValid = 1717200000;
constexpr time_t kAfterExpiry = 1803859200;

class AppleChain : public testing::Test {
 protected:
  void SetUp() override {
    chain = ReadPem(DEVELOPER_ID_CHAIN);
    ASSERT_EQ(chain.size(), 2u);
    roots = pkgsig::LoadRoots(APPLE_ROOT_CA);
    ASSERT_NE(roots, nullptr);
  }
  std::vector<CertPtr> chain;  // leaf, intermediate
  pkgsig::StorePtr roots;
};

TEST_F(AppleChain, DeveloperIdInstallerLeafVerifiesWhileValid) {
  EXPECT_TRUE(pkgsig::ChainVerifies(roots.get(), chain[0].get(),
                                    {chain[1].get()}, kWhileValid));
  EXPECT_EQ(pkgsig::CommonName(chain[0].get()),
            "Developer ID Installer: Zoom Video Communications, Inc. "
            "(BJ4HAAB9B3)");
}

TEST_F(AppleChain, ExpiredOrIncompleteChainsFail) {
  EXPECT_FALSE(pkgsig::ChainVerifies(roots.get(), chain[0].get(),
                                     {chain[1].get()}, kAfterExpiry));
  EXPECT_FALSE(pkgsig::ChainVerifies(roots.get(), chain[0].get(), {},
                                     kWhileValid));
}

TEST_F(AppleChain, OnlyTheRootsFileAnchors) {
  // Trusting the intermediate alone is not enough: a chain must end at a
  // self-signed root of the file, here Apple's, which this file lacks.
  const testsupport::TempDir dir;
  const std::string path = dir / "intermediate.pem";
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  PEM_write_X509(file, chain[1].get());
  std::fclose(file);
  const pkgsig::StorePtr other = pkgsig::LoadRoots(path);
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(pkgsig::ChainVerifies(other.get(), chain[0].get(),
                                     {chain[1].get()}, kWhileValid));
  EXPECT_EQ(pkgsig::LoadRoots(dir / "no-such-roots.pem"), nullptr);
  EXPECT_EQ(pkgsig::LoadRoots(""), nullptr);
}

TEST(AppleRootCa, PinnedFingerprintIsTheShippedCertificate) {
  const std::vector<CertPtr> root = ReadPem(APPLE_ROOT_CA);
  ASSERT_EQ(root.size(), 1u);
  unsigned char* der = nullptr;
  const int length = i2d_X509(root[0].get(), &der);
  ASSERT_GT(length, 0);
  unsigned char digest[32];
  EVP_Digest(der, static_cast<size_t>(length), digest, nullptr, EVP_sha256(),
             nullptr);
  OPENSSL_free(der);
  EXPECT_EQ(std::vector<uint8_t>(digest, digest + 32),
            std::vector<uint8_t>(std::begin(pkgsig::kAppleRootCaSha256),
                                 std::end(pkgsig::kAppleRootCaSha256)));
}

}  // namespace
