/*
 * Parses versions into three numbers and compares them as numbers, so 1.10.0 is newer than 1.9.5,
 * which a text comparison would get wrong.
 */
#include "updater/version.h"

#include <array>
#include <cstddef>

#include "updater/text_numbers.h"

namespace updater {

std::optional<Version> ParseVersion(std::string_view text) {
  std::size_t at = 0;
  std::array<int32_t, 3> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      // "1.2" ends here, as no dot follows the 2.
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    const std::optional<int32_t> part = ReadInt32(text, at);
    if (!part) return std::nullopt;
    parts[i] = *part;
  }
  return Version{parts[0], parts[1], parts[2]};
}

bool Newer(std::string_view a, std::string_view b) {
  const std::optional<Version> va = ParseVersion(a);
  const std::optional<Version> vb = ParseVersion(b);
  // Both are tested before being dereferenced, since reading an empty optional is undefined.
  return va && vb && *va > *vb;
}

}  // namespace updater
