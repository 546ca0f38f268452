// Builds installer packages (xar archives) for tests: signed or not, with the
// files asked for, plus the certificates to sign them with. Other tests (the
// updater's end to end) reuse it to serve a package the signature check
// accepts.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace testxar {

struct Identity {
  std::shared_ptr<EVP_PKEY> key;
  std::shared_ptr<X509> cert;
};

// An extension of a private OID with a NULL value, as Apple marks its
// Developer ID certificates ("1.2.840.113635.100.6.1.14").
struct MarkerExtension {
  std::string oid;
  bool critical = true;
};

struct CertOptions {
  bool isCa = false;
  // Validity relative to now, in seconds.
  long validFrom = -3600;
  long validTo = 365L * 24 * 3600;
  std::vector<MarkerExtension> markers;
  // An extendedKeyUsage value such as "critical,timeStamping"; empty: none.
  // Not given: Apple's installer key purpose on a leaf, none on an
  // authority.
  std::optional<std::string> extendedKeyUsage;
};

// The extended key usage of Apple's Developer ID Installer certificates.
inline constexpr char kInstallerKeyUsage[] =
    "critical,1.2.840.113635.100.4.13";

// A self-signed root, valid from a year ago for `validForSeconds` from now.
Identity MakeRoot(const std::string& commonName,
                  long validForSeconds = 365L * 24 * 3600);
// A certificate for `commonName`, issued by `issuer`, with a fresh key.
Identity MakeIssued(const Identity& issuer, const std::string& commonName,
                    const CertOptions& options = {});
// The same certificate data signed with another key: a forged certificate.
Identity WithKey(const Identity& identity, const Identity& keyFrom);

// The root a program under test trusts, made when it was built (see
// make_test_root.cpp): the PEM certificate at `certPath`, its key at
// certPath + ".key". Throws when they cannot be read.
Identity BuiltRoot(const std::string& certPath);

// Writes `identity` as the two files BuiltRoot reads. False on failure.
bool WriteRoot(const Identity& identity, const std::string& certPath);

// A revocation list by `issuer` naming the serial numbers of `revoked`, as
// PEM, current from a day ago for a week.
std::string MakeCrlPem(const Identity& issuer,
                       const std::vector<const Identity*>& revoked);

// The certificate as PEM.
std::string CertPem(const Identity& identity);

struct PackageFile {
  std::string path;       // "Distribution", "Doreza.pkg/PackageInfo"
  std::string data;
  bool compress = true;   // application/x-gzip; false: octet-stream
};

struct PackageSpec {
  std::vector<PackageFile> files;
  // The signing identity; no signature at all when null.
  const Identity* signer = nullptr;
  // Certificates after the signer's in the table of contents, in order.
  std::vector<const Identity*> issuers;
  // Signs with this identity's key while presenting the signer's
  // certificate (a forged signature).
  const Identity* signingKey = nullptr;
  // "sha1", "sha256" or "sha512": table of contents and file checksums.
  std::string checksum = "sha1";
  // Changes the table of contents text before it is compressed and signed.
  std::function<void(std::string&)> editToc;

  // A CMS signature (x-signature) as well, made by this identity; the
  // certificates it carries besides the signer's.
  const Identity* cmsSigner = nullptr;
  std::vector<const Identity*> cmsIssuers;
  // An RFC 3161 timestamp token from this authority in the CMS signer's
  // unsigned attributes, dated `timestampAt` seconds from now, with the
  // authority's own issuers.
  const Identity* timestampAuthority = nullptr;
  std::vector<const Identity*> timestampIssuers;
  long timestampAt = 0;
  // Stamps other bytes than the CMS signature value.
  bool timestampOtherData = false;
  // Signs and embeds this content instead of leaving the checksum detached.
  std::string cmsEmbeddedContent;
  // Changes the CMS signature's DER before it is placed in the heap.
  std::function<void(std::string&)> editCms;
};

// Space reserved for the CMS signature; its DER is padded with zeros.
inline constexpr size_t kCmsReservedBytes = 12288;

// The DER of the token spec.timestampAuthority makes over `stamped`, dated
// spec.timestampAt from now.
std::string MakeTimestampToken(const PackageSpec& spec,
                               const std::string& stamped);

// The package's bytes. Throws std::runtime_error when OpenSSL or zlib fail.
std::string BuildPackage(const PackageSpec& spec);

// The file at `path` opened read-only as a package (not open when it cannot
// be opened), for the checks of platform.h.
platform::PackageFile Opened(const std::string& path);

// The checksum "sha1", "sha256" or "sha512" of `bytes` in lower-case hex,
// as a table of contents writes it.
std::string ChecksumHex(const std::string& name, const std::string& bytes);

// Writes `bytes` to `path`, replacing it. False on failure.
bool WriteBytes(const std::string& path, const std::string& bytes);

// Metadata files as the system's packaging tools write them.
std::string PackageInfoXml(const std::string& identifier,
                           const std::string& version);
std::string DistributionXml(const std::string& identifier,
                            const std::string& version);

// Where the parts of a built package lie, for tests that damage one.
struct Layout {
  uint64_t headerSize = 0;
  uint64_t tocCompressed = 0;
  uint64_t heapStart = 0;
};
Layout LayoutOf(const std::string& bytes);

// The same package with its table of contents rewritten and recompressed,
// everything else (stored checksum, signature, heap) left as it was: what an
// attacker who changes a signed package's contents would produce.
std::string ReplaceToc(const std::string& bytes,
                       const std::function<void(std::string&)>& edit);

// Big-endian store into the header, for tests that lie about lengths.
void PutBigEndian(std::string& bytes, size_t offset, uint64_t value,
                  int width);

}  // namespace testxar
