// Counting what a test recorded: lines of printed text, names in a list of
// calls, and the wall clock in whole seconds.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Seconds since the epoch, as settings files store times.
inline int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Lines of `text` that start with `prefix` (every line for ""); a last line
// without its newline counts.
inline int LinesStartingWith(const std::string& text,
                             const std::string& prefix = "") {
  int lines = 0;
  for (size_t at = 0; at < text.size();) {
    lines += text.compare(at, prefix.size(), prefix) == 0;
    const size_t end = text.find('\n', at);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// How often `name` stands in `names`.
inline int CountOf(const std::vector<std::string>& names,
                   const std::string& name) {
  return static_cast<int>(std::count(names.begin(), names.end(), name));
}

}  // namespace testsupport
