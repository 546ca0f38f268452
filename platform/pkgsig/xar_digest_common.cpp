#include "platform/pkgsig/xar_digest.h"

#include <algorithm>

namespace pkgsig {
namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::optional<DigestKind> DigestByName(std::string_view name) {
  // Apple's xar compares these names without regard to case and reads the
  // bare "sha" as SHA-1; packages its tools write rely on both.
  if (SameIgnoringCase(name, "sha1") || SameIgnoringCase(name, "sha")) {
    return DigestKind::Sha1;
  }
  if (SameIgnoringCase(name, "sha256")) return DigestKind::Sha256;
  if (SameIgnoringCase(name, "sha512")) return DigestKind::Sha512;
  return std::nullopt;
}

size_t DigestLength(DigestKind kind) {
  switch (kind) {
    case DigestKind::Sha1: return 20;
    case DigestKind::Sha256: return 32;
    case DigestKind::Sha512: return 64;
  }
  return 0;
}

}  // namespace pkgsig
