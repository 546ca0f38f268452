// Writes the fuzzers' seed corpora: a few small archives, sound and damaged,
// that reach every part of the reader (into DIR), and a trusted bundle with
// a revocation list and a timestamp token for the trust fuzzer (into
// TRUST_DIR). Run by hand when the format handling changes:
// make_seeds DIR TRUST_DIR
#include <cstdio>
#include <string>

#include "tests/pkgsig/test_xar.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds DIR TRUST_DIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  const std::string trustDir = std::string(argv[2]) + "/";
  const std::string id = "example.orvo.doreza";

  testxar::PackageSpec product;
  product.files = {{"Distribution", testxar::DistributionXml(id, "1.3.0")},
                   {"Doreza.pkg/PackageInfo",
                    testxar::PackageInfoXml(id, "1.3.0")},
                   {"Doreza.pkg/Payload", "payload", false}};
  const std::string unsignedProduct = testxar::BuildPackage(product);

  const testxar::Identity root = testxar::MakeRoot("Orvo Test Root");
  const testxar::Identity signer =
      testxar::MakeIssued(root, "Developer ID Installer: Orvo Test");
  testxar::PackageSpec signedFlat;
  signedFlat.files = {{"PackageInfo", testxar::PackageInfoXml(id, "1.3.0"),
                       false}};
  signedFlat.signer = &signer;
  signedFlat.checksum = "sha256";

  // As productsign signs for distribution: RSA and a CMS signature with a
  // timestamp token, both parsed from the archive.
  const testxar::Identity tsa = testxar::MakeIssued(
      root, "Orvo Test Timestamp Signer",
      {false, -3600, 365L * 24 * 3600, {}, "critical,timeStamping"});
  testxar::PackageSpec distribution = product;
  distribution.signer = &signer;
  distribution.issuers = {&root};
  distribution.cmsSigner = &signer;
  distribution.cmsIssuers = {&root};
  distribution.timestampAuthority = &tsa;
  distribution.timestampIssuers = {&root};
  const std::string distributed = testxar::BuildPackage(distribution);
  // The same in the harness's wrapped form, so that mutations of the CMS
  // signature reach its parsing behind a matching checksum.
  std::string toc;
  testxar::ReplaceToc(distributed, [&](std::string& text) { toc = text; });
  const std::string wrapped =
      "TOC\n" + toc + '\0' +
      distributed.substr(testxar::LayoutOf(distributed).heapStart + 20);

  testxar::PackageSpec sha512;
  sha512.files = {{"a/b/c", "nested"}};
  sha512.checksum = "sha512";

  std::string truncated = unsignedProduct.substr(0, unsignedProduct.size() / 2);
  std::string lying = unsignedProduct;
  testxar::PutBigEndian(lying, 16, 1u << 20, 8);

  const struct {
    const char* name;
    std::string bytes;
  } seeds[] = {
      {"product.xar", unsignedProduct},
      {"signed-flat.xar", testxar::BuildPackage(signedFlat)},
      {"sha512-nested.xar", testxar::BuildPackage(sha512)},
      {"truncated.xar", truncated},
      {"lying-length.xar", lying},
      {"signed-cms-timestamp.xar", distributed},
      {"wrapped-cms.txt", wrapped},
  };
  for (const auto& seed : seeds) {
    if (!testxar::WriteBytes(dir + seed.name, seed.bytes)) {
      std::fprintf(stderr, "cannot write %s%s\n", dir.c_str(), seed.name);
      return 1;
    }
  }

  // The trust fuzzer's: a mode byte, then the bytes it parses.
  const struct {
    const char* name;
    std::string bytes;
  } trustSeeds[] = {
      {"bundle-with-crl.bin", std::string(1, '\0') + testxar::CertPem(root) +
                                  testxar::MakeCrlPem(root, {&signer})},
      {"token.bin", std::string(1, '\1') + testxar::MakeTimestampToken(
                                              distribution, "signature")},
  };
  for (const auto& seed : trustSeeds) {
    if (!testxar::WriteBytes(trustDir + seed.name, seed.bytes)) {
      std::fprintf(stderr, "cannot write %s%s\n", trustDir.c_str(),
                   seed.name);
      return 1;
    }
  }
  return 0;
}
