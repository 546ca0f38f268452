/*
 * Copies a string byte by byte in one pass, replacing control bytes with visible escapes.
 */
#include "platform/files/printable_name.h"

namespace platform::files {

std::string Printable(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would compare below 0x20 and UTF-8 names would be
    // escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else {
      // High nibble first: 0x1b gives digits 1 and 11, so "\x1b".
      shown.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 15]);
    }
  }
  return shown;
}

}  // namespace platform::files
