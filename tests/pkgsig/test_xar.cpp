/*
 * Builds signed xar installer packages in memory, along with the keys, certificates, timestamp
 * tokens and revocation lists that go with them. Identities come first, from MakeRoot and
 * MakeIssued; a PackageSpec then points to them and BuildPackage turns it into bytes. It writes
 * the table of contents with sizes fixed in advance, checksums its compressed form, signs that
 * checksum and appends the heap in the order the offsets announced. LayoutOf and ReplaceToc work
 * on finished bytes instead. Steps that go through Check end in an exception when they fail, and
 * the timestamp's time travels through a file-level variable.
 */
#include "tests/pkgsig/test_xar.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "platform/pkgsig/certificate_chain.h"
#include "tests/support/hex.h"

namespace testxar {
namespace {

// An offset from the current time in seconds, not a date: -31,536,000, or 365 days back. A
// certificate with an earlier validFrom would predate its root.
constexpr long kRootValidFrom = -365L * 24 * 3600;

// Throws instead of returning a status, so the helpers can return their result directly. The text
// in `what` is the only hint at which step failed, so keep it distinct.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test package: ") + what);
}

// The shared pointer carries EVP_PKEY_free as its deleter, so copies of an Identity share one key
// and the last copy frees it.
std::shared_ptr<EVP_PKEY> NewKey() {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  Check(key != nullptr, "RSA key generation");
  return {key, EVP_PKEY_free};
}

// The context names both certificates because some values are computed from them: "hash" from the
// subject's public key, "keyid" from the issuer's key identifier. X509_add_ext stores a copy, so
// the extension is freed here.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  Check(ext != nullptr, "certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Adds an extension known only by its OID, which OpenSSL has no text syntax for. The object and
// the value are copied into the extension and the extension into the certificate, so all three are
// released at the end.
void AddMarker(X509* cert, const MarkerExtension& marker) {
  // The 1 accepts dotted numbers only; a name such as "basicConstraints" fails here.
  ASN1_OBJECT* oid = OBJ_txt2obj(marker.oid.c_str(), 1);
  Check(oid != nullptr, "marker OID");
  static const unsigned char kNull[] = {0x05, 0x00};
  ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
  Check(value && ASN1_OCTET_STRING_set(value, kNull, sizeof kNull) == 1,
        "marker value");
  X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(
      nullptr, oid, marker.critical ? 1 : 0, value);
  Check(ext != nullptr && X509_add_ext(cert, ext, -1) == 1, "marker");
  X509_EXTENSION_free(ext);
  ASN1_OCTET_STRING_free(value);
  ASN1_OBJECT_free(oid);
}

// `issuer` null: self-signed by `key`.
std::shared_ptr<X509> NewCert(const std::string& commonName, EVP_PKEY* key,
                              const Identity* issuer,
                              const CertOptions& options) {
  // The order below matters: the public key must be set before the key identifier is hashed from
  // it, and the signature comes last because it covers every other field.
  std::shared_ptr<X509> cert(X509_new(), X509_free);
  Check(cert != nullptr, "certificate");
  X509* x = cert.get();
  // X.509 counts versions from zero, so 2 means version 3, the one that allows extensions.
  X509_set_version(x, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear the serial stays within 16 bytes; DER would otherwise put a zero byte
  // in front to keep the number positive.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
  BN_free(bn);
  // Both limits are seconds from now, and a negative validTo yields a certificate that has already
  // expired.
  X509_gmtime_adj(X509_getm_notBefore(x), options.validFrom);
  X509_gmtime_adj(X509_getm_notAfter(x), options.validTo);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(
      name, "CN", MBSTRING_UTF8,
      reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_NAME_add_entry_by_txt(
      name, "O", MBSTRING_UTF8,
      reinterpret_cast<const unsigned char*>("Orvo Test"), -1, -1, 0);
  // Without an issuer the certificate names itself, so the issuer name, the extension context and
  // the signing key all come from its own side.
  X509* issuerCert = issuer ? issuer->cert.get() : x;
  X509_set_issuer_name(x, X509_get_subject_name(issuerCert));
  const bool ca = issuer == nullptr || options.isCa;
  AddExtension(x, issuerCert, NID_basic_constraints,
               ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  AddExtension(x, issuerCert, NID_key_usage,
               ca ? "critical,keyCertSign,cRLSign"
                  : "critical,digitalSignature");
  AddExtension(x, issuerCert, NID_subject_key_identifier, "hash");
  // A self-signed certificate gets no authority key identifier. For the others, "always" turns an
  // issuer without a key identifier into an error instead of a silent omission.
  if (issuer) AddExtension(x, issuerCert, NID_authority_key_identifier,
                           "keyid:always");
  // Three cases: an unset option gives a leaf the installer usage and a CA none, a given text is
  // used as it stands, and a given empty text leaves the extension out even for a leaf.
  const std::string usage = options.extendedKeyUsage.value_or(
      ca ? std::string() : std::string(kInstallerKeyUsage));
  if (!usage.empty()) {
    AddExtension(x, issuerCert, NID_ext_key_usage, usage.c_str());
  }
  for (const MarkerExtension& marker : options.markers) {
    AddMarker(x, marker);
  }
  EVP_PKEY* signingKey = issuer ? issuer->key.get() : key;
  Check(X509_sign(x, signingKey, EVP_sha256()) > 0, "certificate signature");
  return cert;
}

// With a null output pointer i2d_X509 allocates the buffer itself, so it is copied out and
// released with OPENSSL_free.
std::string Der(X509* cert) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert, &der);
  Check(length > 0, "certificate encoding");
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return out;
}

// Base64 in lines, as signing tools write it into the table of contents.
std::string Base64Lines(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus one for the terminating NUL that
  // EVP_EncodeBlock writes. For 100 bytes that is 4 * 34 + 1 = 137; the call returns 136, and the
  // lines come out as 64, 64 and 8 characters.
  std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(
      reinterpret_cast<unsigned char*>(encoded.data()),
      reinterpret_cast<const unsigned char*>(bytes.data()),
      static_cast<int>(bytes.size()));
  encoded.resize(static_cast<size_t>(length));
  std::string out;
  for (size_t i = 0; i < encoded.size(); i += 64) {
    out += encoded.substr(i, 64);
    out += '\n';
  }
  return out;
}

// Throws for an unknown name, which makes this the gate for checksum styles: Digest and Sign both
// come through here.
const EVP_MD* Md(const std::string& name) {
  if (name == "sha1") return EVP_sha1();
  if (name == "sha256") return EVP_sha256();
  if (name == "sha512") return EVP_sha512();
  throw std::runtime_error("test package: unknown checksum " + name);
}

// The number for the last header field. Any name but the first two yields 4, which holds for
// sha512 alone because BuildPackage has already run the name through Digest, and Md rejects
// others.
uint32_t HeaderAlgorithm(const std::string& name) {
  if (name == "sha1") return 1;
  if (name == "sha256") return 3;
  return 4;
}

// Returns raw bytes, not hex: 20 for sha1, 32 for sha256 and 64 for sha512. The string may contain
// zero bytes, so use its size and never treat it as a C string.
std::string Digest(const std::string& name, const std::string& bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  Check(EVP_Digest(bytes.data(), bytes.size(), out, &length, Md(name),
                   nullptr) == 1,
        "digest");
  return std::string(reinterpret_cast<char*>(out), length);
}

std::string Deflate(const std::string& bytes) {
  // compressBound gives the worst case, so the buffer suffices even for data that grows. compress2
  // then puts the real size into `length`, and the string is cut to it.
  uLongf length = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(length, '\0');
  Check(compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                  reinterpret_cast<const Bytef*>(bytes.data()),
                  static_cast<uLong>(bytes.size()), 9) == Z_OK,
        "compression");
  out.resize(length);
  return out;
}

// Covers element text and attributes in double quotes. The apostrophe passes unchanged, so do not
// put the result into a single-quoted attribute.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The folder tree the flat list of paths describes.
struct Node {
  std::map<std::string, Node> children;
  // Null for a folder. Otherwise it points into PackageSpec::files, so the spec must outlive the
  // tree.
  const PackageFile* file = nullptr;
};

// Writes the XML entries and collects the file data in one pass, so each offset matches the place
// where the bytes really land. `checksum` is a reference, and the string behind it must outlive
// the writer.
struct TocWriter {
  const std::string& checksum;
  std::string heap;  // file data, placed after the checksum and signature
  // Size of everything in the heap ahead of the file data. With sha256, a 2048-bit RSA signature
  // and no CMS signature it is 32 + 256 = 288.
  uint64_t heapBase = 0;
  int nextId = 1;

  // Works depth first: a folder takes its id before its children do, and they are nested inside
  // its element. Children come in the map's name order, not in the order of the spec.
  std::string Entry(const std::string& name, const Node& node, int depth) {
    const std::string pad(static_cast<size_t>(depth) * 2, ' ');
    std::string xml = pad + "<file id=\"" + std::to_string(nextId++) + "\">\n";
    xml += pad + " <name>" + Escape(name) + "</name>\n";
    if (node.file) {
      const PackageFile& file = *node.file;
      const std::string archived =
          file.compress ? Deflate(file.data) : file.data;
      // Must be read before the data is appended. With a heapBase of 288, a first file of 100
      // archived bytes gets offset 288 and the next one 388.
      const uint64_t offset = heapBase + heap.size();
      heap += archived;
      xml += pad + " <type>file</type>\n";
      xml += pad + " <data>\n";
      // `length` counts the bytes stored in the heap and `size` the bytes after unpacking; the two
      // checksums below are split the same way. For an uncompressed file both pairs are equal.
      xml += pad + "  <length>" + std::to_string(archived.size()) +
             "</length>\n";
      xml += pad + "  <offset>" + std::to_string(offset) + "</offset>\n";
      xml += pad + "  <size>" + std::to_string(file.data.size()) +
             "</size>\n";
      xml += pad + "  <encoding style=\"" +
             std::string(file.compress ? "application/x-gzip"
                                       : "application/octet-stream") +
             "\"/>\n";
      xml += pad + "  <archived-checksum style=\"" + checksum + "\">" +
             testsupport::Hex(Digest(checksum, archived)) + "</archived-checksum>\n";
      xml += pad + "  <extracted-checksum style=\"" + checksum + "\">" +
             testsupport::Hex(Digest(checksum, file.data)) + "</extracted-checksum>\n";
      xml += pad + " </data>\n";
    } else {
      xml += pad + " <type>directory</type>\n";
    }
    for (const auto& [childName, child] : node.children) {
      xml += Entry(childName, child, depth + 1);
    }
    xml += pad + "</file>\n";
    return xml;
  }
};

// Signs a digest that is already computed; EVP_PKEY_sign does not hash. Setting the digest type
// puts the algorithm into the PKCS#1 padding, and `checksum` must have exactly that algorithm's
// length or the call fails.
std::string Sign(EVP_PKEY* key, const std::string& checksumName,
                 const std::string& checksum) {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
  size_t length = static_cast<size_t>(EVP_PKEY_get_size(key));
  std::string out(length, '\0');
  Check(ctx && EVP_PKEY_sign_init(ctx.get()) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_CTX_set_signature_md(ctx.get(), Md(checksumName)) == 1 &&
            EVP_PKEY_sign(ctx.get(),
                          reinterpret_cast<unsigned char*>(out.data()),
                          &length,
                          reinterpret_cast<const unsigned char*>(
                              checksum.data()),
                          checksum.size()) == 1,
        "package signature");
  out.resize(length);
  return out;
}

template <auto Free>
using Deleter = pkgsig::OpenSslFree<Free>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo_free>>;
// Frees the list but not its certificates. Stack pushes them without taking a reference, so they
// still belong to the identities.
struct StackFree {
  void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};
using CertStack = std::unique_ptr<STACK_OF(X509), StackFree>;

// The identities must outlive the returned list, which only borrows their certificates. An empty
// input gives an empty list, not null.
CertStack Stack(const std::vector<const Identity*>& ids) {
  CertStack stack(sk_X509_new_null());
  Check(stack != nullptr, "certificate list");
  for (const Identity* id : ids) {
    Check(sk_X509_push(stack.get(), id->cert.get()) > 0, "certificate list");
  }
  return stack;
}

// Passes the wanted time to StampTime, whose data argument is unused. TimestampToken sets it anew
// for each token, before the response is created.
long gStampSeconds = 0;

// Replaces OpenSSL's own clock, so a token can be dated in the past or the future. Returning 1
// reports success.
int StampTime(TS_RESP_CTX*, void*, long* seconds, long* microseconds) {
  *seconds = gStampSeconds;
  *microseconds = 0;
  return 1;
}

// A timestamp authority's token over `data`, dated `at` seconds from now.
std::string TimestampToken(const PackageSpec& spec, const std::string& data) {
  const Identity& tsa = *spec.timestampAuthority;
  const std::string digest = Digest("sha256", data);
  std::unique_ptr<TS_REQ, Deleter<TS_REQ_free>> request(TS_REQ_new());
  std::unique_ptr<TS_MSG_IMPRINT, Deleter<TS_MSG_IMPRINT_free>> imprint(
      TS_MSG_IMPRINT_new());
  std::unique_ptr<X509_ALGOR, Deleter<X509_ALGOR_free>> algorithm(
      X509_ALGOR_new());
  Check(request && imprint && algorithm, "timestamp request");
  X509_ALGOR_set_md(algorithm.get(), EVP_sha256());
  Check(TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get()) == 1 &&
            TS_MSG_IMPRINT_set_msg(
                imprint.get(),
                reinterpret_cast<unsigned char*>(
                    const_cast<char*>(digest.data())),
                static_cast<int>(digest.size())) == 1 &&
            TS_REQ_set_version(request.get(), 1) == 1 &&
            TS_REQ_set_msg_imprint(request.get(), imprint.get()) == 1 &&
            TS_REQ_set_cert_req(request.get(), 1) == 1,
        "timestamp request");
  BioPtr requestBio(BIO_new(BIO_s_mem()));
  Check(requestBio && i2d_TS_REQ_bio(requestBio.get(), request.get()) == 1,
        "timestamp request encoding");

  std::unique_ptr<TS_RESP_CTX, Deleter<TS_RESP_CTX_free>> ctx(
      TS_RESP_CTX_new());
  std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT_free>> policy(
      OBJ_txt2obj("1.2.3.4.1", 1));
  CertStack issuers = Stack(spec.timestampIssuers);
  gStampSeconds = static_cast<long>(std::time(nullptr)) + spec.timestampAt;
  Check(ctx && policy &&
            TS_RESP_CTX_set_signer_cert(ctx.get(), tsa.cert.get()) == 1 &&
            TS_RESP_CTX_set_signer_key(ctx.get(), tsa.key.get()) == 1 &&
            TS_RESP_CTX_set_certs(ctx.get(), issuers.get()) == 1 &&
            TS_RESP_CTX_set_def_policy(ctx.get(), policy.get()) == 1 &&
            TS_RESP_CTX_add_md(ctx.get(), EVP_sha256()) == 1,
        "timestamp authority");
  TS_RESP_CTX_set_time_cb(ctx.get(), StampTime, nullptr);
  std::unique_ptr<TS_RESP, Deleter<TS_RESP_free>> response(
      TS_RESP_create_response(ctx.get(), requestBio.get()));
  // A refused request still yields a response, only one without a token. That case is caught by
  // the token check below.
  Check(response != nullptr, "timestamp response");
  // The token belongs to the response, so it is encoded before the response goes away and is not
  // freed here.
  PKCS7* token = TS_RESP_get_token(response.get());
  Check(token != nullptr, "timestamp token");
  unsigned char* der = nullptr;
  const int length = i2d_PKCS7(token, &der);
  Check(length > 0, "timestamp token encoding");
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return out;
}

// A detached CMS signature over the table-of-contents checksum, as
// productsign makes it: the signer's and the listed certificates, SHA-256
// with signed attributes, and on request a timestamp token over the
// signature value in the unsigned attributes.
std::string CmsSignature(const PackageSpec& spec, const std::string& checksum) {
  const Identity& signer = *spec.cmsSigner;
  CertStack certs = Stack(spec.cmsIssuers);
  // Given embedded content takes the place of the checksum: it is what gets signed, and it travels
  // inside the structure instead of being detached.
  const bool embed = !spec.cmsEmbeddedContent.empty();
  const std::string& content = embed ? spec.cmsEmbeddedContent : checksum;
  BioPtr data(BIO_new_mem_buf(content.data(),
                              static_cast<int>(content.size())));
  // CMS_BINARY keeps OpenSSL from rewriting line endings in the raw checksum bytes. CMS_PARTIAL
  // leaves the structure open, so the signer can be added with a chosen digest before CMS_final
  // signs.
  const unsigned int flags = CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP |
                             (embed ? 0u : static_cast<unsigned>(CMS_DETACHED));
  CmsPtr cms(CMS_sign(nullptr, nullptr, certs.get(), nullptr, flags));
  Check(cms != nullptr, "CMS structure");
  CMS_SignerInfo* info = CMS_add1_signer(cms.get(), signer.cert.get(),
                                         signer.key.get(), EVP_sha256(),
                                         flags);
  Check(info != nullptr && data &&
            CMS_final(cms.get(), data.get(), nullptr, flags) == 1,
        "CMS signature");
  // Has to follow CMS_final, because the signature value to be stamped does not exist earlier.
  // Unsigned attributes are outside the signature, so adding one does not break it.
  if (spec.timestampAuthority) {
    const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(info);
    std::string stamped(reinterpret_cast<const char*>(
                            ASN1_STRING_get0_data(value)),
                        static_cast<size_t>(ASN1_STRING_length(value)));
    // The token is then well formed but covers other bytes, so its imprint does not match the
    // signature value.
    if (spec.timestampOtherData) stamped += "other";
    const std::string token = TimestampToken(spec, stamped);
    Check(CMS_unsigned_add1_attr_by_NID(
              info, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
              token.data(), static_cast<int>(token.size())) == 1,
          "timestamp attribute");
  }
  unsigned char* der = nullptr;
  const int length = i2d_CMS_ContentInfo(cms.get(), &der);
  Check(length > 0, "CMS encoding");
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  // Runs on the bare encoding, before the padding, so an edit may change the size as long as the
  // result still fits the reserve.
  if (spec.editCms) spec.editCms(out);
  Check(out.size() <= kCmsReservedBytes, "CMS signature too large");
  // The table of contents has already announced this size, so the rest is filled with zero bytes.
  // A reader must take the structure's length from its DER header.
  out.resize(kCmsReservedBytes, '\0');
  return out;
}

// Keeps the order of `chain`; BuildPackage puts the signing certificate first and its issuers
// after it.
std::string KeyInfo(const std::vector<const Identity*>& chain) {
  std::string xml =
      "   <KeyInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\">\n"
      "    <X509Data>\n";
  for (const Identity* id : chain) {
    xml += "     <X509Certificate>" + Base64Lines(Der(id->cert.get())) +
           "</X509Certificate>\n";
  }
  return xml + "    </X509Data>\n   </KeyInfo>\n";
}

}  // namespace

// Gives tests a token outside a package. Only the timestamp fields of the spec are used.
std::string MakeTimestampToken(const PackageSpec& spec,
                               const std::string& stamped) {
  return TimestampToken(spec, stamped);
}

// `validForSeconds` counts from now, not from the start date, so a negative value gives an expired
// root.
Identity MakeRoot(const std::string& commonName, long validForSeconds) {
  Identity id;
  id.key = NewKey();
  // Valid long before anything it issues, as real roots are.
  CertOptions options;
  options.validFrom = kRootValidFrom;
  options.validTo = validForSeconds;
  id.cert = NewCert(commonName, id.key.get(), nullptr, options);
  return id;
}

// The issuer's own CA flag is not checked, so a chain through a leaf certificate can be built too.
Identity MakeIssued(const Identity& issuer, const std::string& commonName,
                    const CertOptions& options) {
  Identity id;
  id.key = NewKey();
  id.cert = NewCert(commonName, id.key.get(), &issuer, options);
  return id;
}

// Keeps the identity's names, public key and private key, but has the certificate signed by the
// key of `keyFrom`. The issuer name then no longer tells whose key made the signature. The copy
// leaves the original identity untouched.
Identity WithKey(const Identity& identity, const Identity& keyFrom) {
  Identity forged;
  forged.key = identity.key;
  forged.cert.reset(X509_dup(identity.cert.get()), X509_free);
  Check(forged.cert != nullptr, "certificate copy");
  Check(X509_sign(forged.cert.get(), keyFrom.key.get(), EVP_sha256()) > 0,
        "certificate signature");
  return forged;
}

// Reads the pair of files WriteRoot leaves: the certificate at `certPath` and its key beside it
// with ".key" appended. A file that cannot be opened leaves its pointer null, so the check below
// reports it, as it does a key that does not match.
Identity BuiltRoot(const std::string& certPath) {
  Identity id;
  if (FILE* f = std::fopen(certPath.c_str(), "rb")) {
    id.cert.reset(PEM_read_X509(f, nullptr, nullptr, nullptr), X509_free);
    std::fclose(f);
  }
  if (FILE* f = std::fopen((certPath + ".key").c_str(), "rb")) {
    id.key.reset(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr),
                 EVP_PKEY_free);
    std::fclose(f);
  }
  Check(id.cert && id.key &&
            X509_check_private_key(id.cert.get(), id.key.get()) == 1,
        "reading the root the build trusts");
  return id;
}

// Stores the private key unencrypted. Failed opens and writes give false, while a folder that
// cannot be created throws.
bool WriteRoot(const Identity& identity, const std::string& certPath) {
  const std::string keyPath = certPath + ".key";
  std::filesystem::create_directories(
      std::filesystem::path(certPath).parent_path());
  FILE* k = std::fopen(keyPath.c_str(), "wb");
  FILE* c = std::fopen(certPath.c_str(), "wb");
  const bool written =
      k && c &&
      PEM_write_PrivateKey(k, identity.key.get(), nullptr, nullptr, 0,
                           nullptr, nullptr) == 1 &&
      PEM_write_X509(c, identity.cert.get()) == 1;
  // Both files are closed even after a failed write. The result of fclose counts, because buffered
  // data may reach the disk only then.
  const bool keyClosed = !k || std::fclose(k) == 0;
  const bool certClosed = !c || std::fclose(c) == 0;
  return written && keyClosed && certClosed;
}

// An empty `revoked` list gives a valid list that revokes nothing. Entries hold only the serial
// number, so the certificates should come from this same issuer.
std::string MakeCrlPem(const Identity& issuer,
                       const std::vector<const Identity*>& revoked) {
  std::unique_ptr<X509_CRL, Deleter<X509_CRL_free>> crl(X509_CRL_new());
  // Version numbers start at zero here too: 1 stands for a version 2 list.
  Check(crl && X509_CRL_set_version(crl.get(), 1) == 1 &&
            X509_CRL_set_issuer_name(
                crl.get(), X509_get_subject_name(issuer.cert.get())) == 1,
        "revocation list");
  // In force from one day ago until seven days ahead; the start also serves as the revocation date
  // of each entry.
  std::unique_ptr<ASN1_TIME, Deleter<ASN1_TIME_free>> from(
      X509_gmtime_adj(nullptr, -24L * 3600));
  std::unique_ptr<ASN1_TIME, Deleter<ASN1_TIME_free>> to(
      X509_gmtime_adj(nullptr, 7L * 24 * 3600));
  Check(from && to && X509_CRL_set1_lastUpdate(crl.get(), from.get()) == 1 &&
            X509_CRL_set1_nextUpdate(crl.get(), to.get()) == 1,
        "revocation list dates");
  for (const Identity* id : revoked) {
    X509_REVOKED* entry = X509_REVOKED_new();
    Check(entry &&
              X509_REVOKED_set_serialNumber(
                  entry, X509_get_serialNumber(id->cert.get())) == 1 &&
              X509_REVOKED_set_revocationDate(entry, from.get()) == 1 &&
              X509_CRL_add0_revoked(crl.get(), entry) == 1,
          "revocation entry");
  }
  // Sorting comes before signing, since the signature covers the entries in their final order.
  Check(X509_CRL_sort(crl.get()) == 1 &&
            X509_CRL_sign(crl.get(), issuer.key.get(), EVP_sha256()) > 0,
        "revocation list signature");
  std::unique_ptr<BIO, Deleter<BIO_free>> bio(BIO_new(BIO_s_mem()));
  Check(bio && PEM_write_bio_X509_CRL(bio.get(), crl.get()) == 1,
        "revocation list encoding");
  char* data = nullptr;
  // The pointer leads into the BIO's own memory, so the text is copied before the BIO is freed.
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(length));
}

std::string CertPem(const Identity& identity) {
  std::unique_ptr<BIO, Deleter<BIO_free>> bio(BIO_new(BIO_s_mem()));
  Check(bio && PEM_write_bio_X509(bio.get(), identity.cert.get()) == 1,
        "certificate encoding");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(length));
}

// Every heap size must be known before the XML is written, because the signatures cover a checksum
// of that XML. The signature sizes are therefore taken from the key and from the CMS reserve, and
// the signatures themselves are made afterwards.
std::string BuildPackage(const PackageSpec& spec) {
  const std::string& checksum = spec.checksum;
  // Only the digest's length matters here. An unknown checksum name throws at this point, before
  // anything is built.
  const size_t checksumLength = Digest(checksum, "").size();

  Node root;
  for (const PackageFile& file : spec.files) {
    Node* node = &root;
    size_t start = 0;
    while (true) {
      const size_t slash = file.path.find('/', start);
      // For "a/b" the first round takes "a" and moves to 2; the second finds no slash and takes
      // the rest, since substr cuts an oversized count. Folders arise on first use, and a repeated
      // path keeps the last file.
      node = &node->children[file.path.substr(start, slash - start)];
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    node->file = &file;
  }

  EVP_PKEY* signingKey = nullptr;
  size_t signatureLength = 0;
  if (spec.signer) {
    // A separate signing key leaves the signer's certificate in place but signs with another key,
    // so the two do not match. The length follows the key actually used.
    signingKey = (spec.signingKey ? spec.signingKey : spec.signer)->key.get();
    signatureLength = static_cast<size_t>(EVP_PKEY_get_size(signingKey));
  }

  const size_t cmsLength = spec.cmsSigner ? kCmsReservedBytes : 0;
  TocWriter writer{checksum, {}, checksumLength + signatureLength + cmsLength,
                   1};
  std::string toc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xar>\n <toc>\n";
  toc += "  <creation-time>2024-05-01T12:00:00</creation-time>\n";
  toc += "  <checksum style=\"" + checksum + "\">\n   <offset>0</offset>\n"
         "   <size>" + std::to_string(checksumLength) + "</size>\n"
         "  </checksum>\n";
  if (spec.signer) {
    toc += "  <signature style=\"RSA\">\n   <offset>" +
           std::to_string(checksumLength) + "</offset>\n   <size>" +
           std::to_string(signatureLength) + "</size>\n";
    std::vector<const Identity*> chain{spec.signer};
    chain.insert(chain.end(), spec.issuers.begin(), spec.issuers.end());
    toc += KeyInfo(chain) + "  </signature>\n";
  }
  if (spec.cmsSigner) {
    toc += "  <x-signature style=\"CMS\">\n   <offset>" +
           std::to_string(checksumLength + signatureLength) +
           "</offset>\n   <size>" + std::to_string(cmsLength) +
           "</size>\n";
    std::vector<const Identity*> chain{spec.cmsSigner};
    chain.insert(chain.end(), spec.cmsIssuers.begin(), spec.cmsIssuers.end());
    toc += KeyInfo(chain) + "  </x-signature>\n";
  }
  // The root node stands for the package itself and gets no entry; its children are the top level.
  for (const auto& [name, node] : root.children) {
    toc += writer.Entry(name, node, 1);
  }
  toc += " </toc>\n</xar>\n";
  // Comes before compression, so the checksum and the signatures cover the edited text. ReplaceToc
  // is the counterpart that edits after signing.
  if (spec.editToc) spec.editToc(toc);

  const std::string compressedToc = Deflate(toc);
  const std::string tocChecksum = Digest(checksum, compressedToc);
  std::string signature;
  if (spec.signer) {
    signature = Sign(signingKey, checksum, tocChecksum);
    // A signature of another length would shift all that follows it away from the offsets already
    // written.
    Check(signature.size() == signatureLength, "signature length");
  }

  // The fixed header: 4 bytes of magic, 2 of header size, 2 of version, 8 each for the compressed
  // and the plain table length, and 4 for the algorithm, 28 in total.
  std::string out(28, '\0');
  out[0] = 'x';
  out[1] = 'a';
  out[2] = 'r';
  out[3] = '!';
  PutBigEndian(out, 4, 28, 2);
  PutBigEndian(out, 6, 1, 2);
  PutBigEndian(out, 8, compressedToc.size(), 8);
  PutBigEndian(out, 16, toc.size(), 8);
  PutBigEndian(out, 24, HeaderAlgorithm(checksum), 4);
  out += compressedToc;
  // Heap offsets count from here. The order of checksum, signature, CMS signature and file data
  // must stay the one the offsets above were computed for.
  out += tocChecksum;
  out += signature;
  if (spec.cmsSigner) out += CmsSignature(spec, tocChecksum);
  out += writer.heap;
  return out;
}

// The result is the platform's PackageFile, not the type of the same name that describes a file in
// a PackageSpec. A failed open hands it -1.
platform::PackageFile Opened(const std::string& path) {
  return platform::PackageFile(::open(path.c_str(), O_RDONLY | O_CLOEXEC),
                               path);
}

std::string ChecksumHex(const std::string& name, const std::string& bytes) {
  return testsupport::Hex(Digest(name, bytes));
}

// Replaces an existing file. The flush comes before the result is read, so an error on buffered
// bytes still turns it false.
bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

// Both arguments are escaped, so a test may pass markup characters; the other fields are fixed.
std::string PackageInfoXml(const std::string& identifier,
                           const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<pkg-info overwrite-permissions=\"true\" relocatable=\"false\" "
         "identifier=\"" + Escape(identifier) + "\" postinstall-action=\"none\" "
         "version=\"" + Escape(version) + "\" format-version=\"2\" "
         "generator-version=\"InstallCmds-000\" install-location=\"/\" "
         "auth=\"root\">\n"
         "    <payload numberOfFiles=\"3\" installKBytes=\"120\"/>\n"
         "    <bundle-version/>\n"
         "</pkg-info>\n";
}

// The identifier appears five times and links the choice to its package, so all of them come from
// the one escaped copy. Only the last pkg-ref carries the version.
std::string DistributionXml(const std::string& identifier,
                            const std::string& version) {
  const std::string id = Escape(identifier);
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<installer-gui-script minSpecVersion=\"2\">\n"
         "    <title>Doreza</title>\n"
         "    <pkg-ref id=\"" + id + "\"/>\n"
         "    <options customize=\"never\" require-scripts=\"false\"/>\n"
         "    <choices-outline>\n"
         "        <line choice=\"default\">\n"
         "            <line choice=\"" + id + "\"/>\n"
         "        </line>\n"
         "    </choices-outline>\n"
         "    <choice id=\"default\"/>\n"
         "    <choice id=\"" + id + "\" visible=\"false\">\n"
         "        <pkg-ref id=\"" + id + "\"/>\n"
         "    </choice>\n"
         "    <pkg-ref id=\"" + id + "\" version=\"" + Escape(version) +
         "\" onConclusion=\"none\">#Doreza.pkg</pkg-ref>\n"
         "</installer-gui-script>\n";
}

// Reads the header fields BuildPackage writes. Bytes too short for them make at() throw
// std::out_of_range.
Layout LayoutOf(const std::string& bytes) {
  auto be = [&](size_t offset, int width) {
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
      // The most significant byte comes first: 0x00 and 0x1c give 0 * 256 + 28 = 28.
      value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    }
    return value;
  };
  Layout layout;
  layout.headerSize = be(4, 2);
  layout.tocCompressed = be(8, 8);
  layout.heapStart = layout.headerSize + layout.tocCompressed;
  return layout;
}

// Edits the table of contents of a finished package. The heap is carried over unchanged, so the
// stored checksum and signatures still belong to the old table. File offsets stay right because
// they count from the heap's start, wherever that moves.
std::string ReplaceToc(const std::string& bytes,
                       const std::function<void(std::string&)>& edit) {
  const Layout layout = LayoutOf(bytes);
  uint64_t inflated = 0;
  for (int i = 0; i < 8; ++i) {
    inflated = (inflated << 8) | static_cast<unsigned char>(bytes.at(16 + i));
  }
  // The header's plain length sizes the buffer; uncompress fails if the data needs more.
  std::string toc(static_cast<size_t>(inflated), '\0');
  uLongf length = static_cast<uLongf>(toc.size());
  Check(uncompress(reinterpret_cast<Bytef*>(toc.data()), &length,
                   reinterpret_cast<const Bytef*>(bytes.data()) +
                       layout.headerSize,
                   static_cast<uLong>(layout.tocCompressed)) == Z_OK,
        "table of contents");
  edit(toc);
  const std::string compressed = Deflate(toc);
  std::string out = bytes.substr(0, layout.headerSize) + compressed +
                    bytes.substr(layout.heapStart);
  // Both lengths are renewed, or a reader would look for the heap in the wrong place.
  PutBigEndian(out, 8, compressed.size(), 8);
  PutBigEndian(out, 16, toc.size(), 8);
  return out;
}

// Overwrites bytes in place and does not extend the string; at() throws when the range does not
// fit. Bits beyond `width` bytes are dropped.
void PutBigEndian(std::string& bytes, size_t offset, uint64_t value,
                  int width) {
  // Fills from the last byte back: 28 in two bytes writes 0x1c and then 0x00 before it. The index
  // is signed so that the loop can end below zero.
  for (int i = width - 1; i >= 0; --i) {
    bytes.at(offset + static_cast<size_t>(i)) =
        static_cast<char>(value & 0xff);
    value >>= 8;
  }
}

}  // namespace testxar
