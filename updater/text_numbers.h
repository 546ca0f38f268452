// Decimal numbers read from text the way the C library's scanners read
// them, without their undefined behaviour on overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace updater {

// Reads white space, an optional sign and at least one decimal digit from
// `text` at `at`, as scanf's "%d" does, and moves `at` past them. Values
// outside 32 bits do not count.
std::optional<int32_t> ReadInt32(std::string_view text, std::size_t& at);

// Seconds as strtoll reads them; empty or non-numeric text is 0, and values
// beyond 64 bits saturate.
int64_t ParseSeconds(std::string_view text);

}  // namespace updater
