// Version triples as the updater reads and orders them. The release tools
// use the same rule, so a release they announce is one the updater offers.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace updater {

struct Version {
  int32_t major = 0;
  int32_t minor = 0;
  int32_t patch = 0;
  auto operator<=>(const Version&) const = default;
};

// "%d.%d.%d": three signed 32-bit numbers joined by dots; anything after the
// third is ignored, so 1.3.0-beta reads as 1.3.0.
std::optional<Version> ParseVersion(std::string_view text);

// True when both parse and `a` is the later; an unparsable side makes every
// comparison false.
bool Newer(std::string_view a, std::string_view b);

}  // namespace updater
