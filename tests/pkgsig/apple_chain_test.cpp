// The chain check against certificates Apple really issued: a Developer ID
// Installer leaf (from a distributed package) and its "Developer ID
// Certification Authority", under the Apple root the project pins. The leaf
// carries Apple's critical marker extension, which OpenSSL does not know.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pkgsig/apple_root_ca.h"
#include "platform/pkgsig/certificate_chain.h"

namespace {

using pkgsig::CertPtr;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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
    auto bundle = pkgsig::ReadTrustBundle(ReadText(APPLE_ROOT_CA));
    ASSERT_TRUE(bundle);
    roots = std::move(*bundle);
  }
  std::vector<CertPtr> chain;  // leaf, intermediate
  pkgsig::TrustBundle roots;
};

// A package stamped while the leaf was valid is checked at the stamped
// time, however long ago that is: the chain holds then.
TEST_F(AppleChain, DeveloperIdLeafVerifiesWhileValid) {
  EXPECT_TRUE(pkgsig::ChainVerifies(roots, chain[0].get(),
                                    {chain[1].get()}, kWhileValid));
  EXPECT_EQ(pkgsig::CommonName(chain[0].get()),
            "Developer ID Installer: Zoom Video Communications, Inc. "
            "(BJ4HAAB9B3)");
}

TEST_F(AppleChain, ExpiredOrIncompleteChainsFail) {
  EXPECT_FALSE(pkgsig::ChainVerifies(roots, chain[0].get(),
                                     {chain[1].get()}, kAfterExpiry));
  EXPECT_FALSE(pkgsig::ChainVerifies(roots, chain[0].get(), {},
                                     kWhileValid));
  // An installer leaf is no timestamp authority.
  EXPECT_FALSE(pkgsig::ChainVerifies(roots, chain[0].get(), {chain[1].get()},
                                     kWhileValid,
                                     pkgsig::ChainPurpose::Timestamping));
}

TEST_F(AppleChain, OnlyTheLeafHasInstallerPurpose) {
  constexpr char kInstaller[] = "1.2.840.113635.100.4.13";
  EXPECT_TRUE(pkgsig::HasExtendedKeyUsage(chain[0].get(), kInstaller));
  EXPECT_FALSE(pkgsig::HasExtendedKeyUsage(chain[1].get(), kInstaller));
  EXPECT_FALSE(
      pkgsig::HasExtendedKeyUsage(chain[0].get(), "1.3.6.1.5.5.7.3.8"));
}

TEST_F(AppleChain, OnlyTheRootsFileAnchors) {
  // Trusting the intermediate alone is not enough: a chain must end at a
  // self-signed root of the file, here Apple's, which this file lacks.
  BIO* bio = BIO_new(BIO_s_mem());
  ASSERT_NE(bio, nullptr);
  PEM_write_bio_X509(bio, chain[1].get());
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  const std::string pem(data, static_cast<size_t>(length));
  BIO_free(bio);
  const auto other = pkgsig::ReadTrustBundle(pem);
  ASSERT_TRUE(other);
  EXPECT_FALSE(pkgsig::ChainVerifies(*other, chain[0].get(),
                                     {chain[1].get()}, kWhileValid));
}

TEST(AppleRootCa, PinnedFingerprintIsShipped) {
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
