#include "platform/pkgsig/timestamp_token.h"

#include <openssl/ts.h>

#include <climits>
#include <vector>

namespace pkgsig {
namespace {

// A timestamp a little ahead of this machine's clock is a clock that runs
// slow, not a claim about the future.
constexpr time_t kClockSkewSeconds = 5 * 60;
// An authority's chain is a few certificates, never dozens.
constexpr size_t kMaxCertificates = 8;
// Real tokens are a few kilobytes.
constexpr size_t kMaxTokenBytes = 65536;

using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO_free>>;
using TsVerifyPtr =
    std::unique_ptr<TS_VERIFY_CTX, OpenSslFree<TS_VERIFY_CTX_free>>;
using TstInfoPtr = std::unique_ptr<TS_TST_INFO, OpenSslFree<TS_TST_INFO_free>>;
struct BorrowedStackFree {
  void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};
using BorrowedCertStack = std::unique_ptr<STACK_OF(X509), BorrowedStackFree>;

// What the token says, before any of it is believed: the stamped time and
// the authority's certificate among those the token carries.
struct TokenClaim {
  time_t stamped = 0;
  X509* authority = nullptr;  // borrowed from the token
};

std::optional<TokenClaim> ReadToken(PKCS7* token) {
  TstInfoPtr info(PKCS7_to_TS_TST_INFO(token));
  struct tm stamped {};
  if (!info ||
      ASN1_TIME_to_tm(TS_TST_INFO_get_time(info.get()), &stamped) != 1) {
    return std::nullopt;
  }
  BorrowedCertStack signers(PKCS7_get0_signers(token, nullptr, 0));
  if (!signers || sk_X509_num(signers.get()) != 1) return std::nullopt;
  return TokenClaim{timegm(&stamped), sk_X509_value(signers.get(), 0)};
}

std::vector<X509*> TokenCertificates(PKCS7* token) {
  std::vector<X509*> certs;
  if (!PKCS7_type_is_signed(token) || token->d.sign == nullptr) return certs;
  STACK_OF(X509)* carried = token->d.sign->cert;
  const int count = carried ? sk_X509_num(carried) : 0;
  for (int i = 0; i < count && certs.size() < kMaxCertificates; ++i) {
    certs.push_back(sk_X509_value(carried, i));
  }
  return certs;
}

}  // namespace

Pkcs7Ptr ParseTimestampToken(const unsigned char* der, size_t length) {
  if (der == nullptr || length == 0 || length > kMaxTokenBytes) return nullptr;
  const unsigned char* p = der;
  Pkcs7Ptr token(d2i_PKCS7(nullptr, &p, static_cast<long>(length)));
  if (!token || p != der + length || !PKCS7_type_is_signed(token.get())) {
    return nullptr;
  }
  // The stamped time is read from here; it must be there to read.
  if (!ReadToken(token.get())) return nullptr;
  return token;
}

std::optional<time_t> StampedTime(PKCS7* token, std::string_view stamped,
                                  const TrustBundle& trust, time_t now) {
  if (token == nullptr || stamped.size() > INT_MAX) return std::nullopt;
  const std::optional<TokenClaim> claim = ReadToken(token);
  if (!claim || claim->stamped > now + kClockSkewSeconds) return std::nullopt;

  StorePtr store = StoreAt(trust, claim->stamped);
  TsVerifyPtr ctx(TS_VERIFY_CTX_new());
  BioPtr data(
      BIO_new_mem_buf(stamped.data(), static_cast<int>(stamped.size())));
  if (!store || !ctx || !data) return std::nullopt;
  TS_VERIFY_CTX_set_store(ctx.get(), store.release());  // takes it
  TS_VERIFY_CTX_set_data(ctx.get(), data.release());
  TS_VERIFY_CTX_set_flags(ctx.get(),
                          TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_DATA);
  if (TS_RESP_verify_token(ctx.get(), token) != 1) return std::nullopt;
  // OpenSSL has checked the chain at the stamped time; it is checked once
  // more for what OpenSSL leaves out: revocation by the bundle's lists.
  if (!ChainVerifies(trust, claim->authority, TokenCertificates(token),
                     claim->stamped, ChainPurpose::Timestamping)) {
    return std::nullopt;
  }
  return claim->stamped;
}

}  // namespace pkgsig
