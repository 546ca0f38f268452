// SHA-256 of a file, read in fixed chunks so memory stays flat for packages
// of any size.
#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/pkgsig/library_lifetime.h"
#include "platform/platform.h"

namespace platform {
namespace {

constexpr size_t kChunk = 65536;

struct FileClose {
  void operator()(FILE* file) const { std::fclose(file); }
};
struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string Sha256File(const std::string& path) {
  // A NUL inside would make fopen read some other, shorter path.
  if (path.find('\0') != std::string::npos) return {};
  pkgsig::KeepLibrariesForDetachedThreads();
  std::unique_ptr<FILE, FileClose> file(std::fopen(path.c_str(), "rbe"));
  std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
  if (!file || !context ||
      EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    return {};
  std::vector<unsigned char> buffer(kChunk);
  for (;;) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (n == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer.data(), n) != 1) return {};
  }
  if (std::ferror(file.get())) return {};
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
