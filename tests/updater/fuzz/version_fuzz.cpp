// Fuzzes the version parser against the C library's own "%d.%d.%d", and
// checks that the comparison is a strict order.
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "updater/text_numbers.h"
#include "updater/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::optional<updater::Version> ours = updater::ParseVersion(input);

  int a = 0, b = 0, c = 0;
  const int read = std::sscanf(input.c_str(), "%d.%d.%d", &a, &b, &c);
  // Where we read a version, scanf reads the same one. Where scanf reads
  // fewer than three numbers, so do we. (Numbers beyond 32 bits, which
  // scanf may wrap, we refuse.)
  if (ours && (read != 3 || ours->major != a || ours->minor != b ||
               ours->patch != c)) {
    std::abort();
  }

  const std::size_t half = input.size() / 2;
  const std::string left = input.substr(0, half);
  const std::string right = input.substr(half);
  if (updater::Newer(left, right) && updater::Newer(right, left)) std::abort();
  if (updater::Newer(left, left)) std::abort();
  updater::ParseSeconds(input);
  return 0;
}
