// libFuzzer entry for what the trust decision parses besides the archive:
// the first byte picks it, the rest is its input.
//   0: a trusted bundle (PEM certificates and revocation lists), whose
//      first root is then checked as a chain, so the lists are applied;
//   1: an RFC 3161 timestamp token, then judged over fixed data against
//      Apple's root.
// Every input must be refused or accepted cleanly: no read outside it, no
// leak, no crash.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/pkgsig/certificate_chain.h"
#include "platform/pkgsig/timestamp_token.h"

namespace {

// 2025-01-01, a fixed clock so runs repeat.
constexpr time_t kNow = 1735689600;

const pkgsig::TrustBundle& AppleRoot() {
  static const pkgsig::TrustBundle trust = [] {
    std::ifstream in(FUZZ_ROOTS, std::ios::binary);
    const std::string pem(std::istreambuf_iterator<char>(in), {});
    return std::move(*pkgsig::ReadTrustBundle(pem));
  }();
  return trust;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* rest = data + 1;
  const size_t length = size - 1;
  switch (data[0]) {
    case 0: {
      const auto bundle = pkgsig::ReadTrustBundle(
          std::string_view(reinterpret_cast<const char*>(rest), length));
      if (bundle) {
        pkgsig::ChainVerifies(*bundle, bundle->roots.front().get(), {}, kNow);
      }
      break;
    }
    case 1: {
      const pkgsig::Pkcs7Ptr token =
          pkgsig::ParseTimestampToken(rest, length);
      if (token) {
        pkgsig::StampedTime(token.get(), "signature", AppleRoot(), kNow);
      }
      break;
    }
    default:
      break;
  }
  return 0;
}
