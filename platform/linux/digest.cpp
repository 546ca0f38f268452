// SHA-256 of an open package, read in fixed chunks so memory stays flat for
// packages of any size.
#include <errno.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/pkgsig/library_lifetime.h"
#include "platform/platform.h"

namespace platform {
namespace {

constexpr size_t kChunk = 65536;

struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string Sha256File(const PackageFile& package) {
  if (!package.IsOpen()) return {};
  pkgsig::KeepLibrariesForDetachedThreads();
  std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    return {};
  std::vector<unsigned char> buffer(kChunk);
  // The open file from its start, whatever its offset.
  off_t offset = 0;
  for (;;) {
    const ssize_t n =
        pread(package.Descriptor(), buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer.data(),
                         static_cast<size_t>(n)) != 1)
      return {};
    offset += n;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length != 32)
    return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0F];
  }
  return text;
}

}  // namespace platform
