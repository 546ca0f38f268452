#include "platform/pkgsig/xar_digest.h"

namespace pkgsig {

std::optional<DigestKind> DigestByName(std::string_view name) {
  if (name == "sha1") return DigestKind::Sha1;
  if (name == "sha256") return DigestKind::Sha256;
  if (name == "sha512") return DigestKind::Sha512;
  return std::nullopt;
}

std::string_view DigestName(DigestKind kind) {
  switch (kind) {
    case DigestKind::Sha1: return "sha1";
    case DigestKind::Sha256: return "sha256";
    case DigestKind::Sha512: return "sha512";
  }
  return "";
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
