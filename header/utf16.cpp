/*
 * One forward pass picks the sequence length from the lead byte and appends one 16-bit unit per
 * sequence.
 */
#include "header/utf16.h"

namespace doreza::header {

std::vector<DRAWBOT_UTF16Char> Utf16(const std::string& text) {
  std::vector<DRAWBOT_UTF16Char> units;
  // A unit uses up at least one byte, so the byte count plus the terminator is always enough room.
  units.reserve(text.size() + 1);
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      units.push_back(static_cast<DRAWBOT_UTF16Char>(b0));
      i += 1;
    } else if (b0 >= 0xC0 && b0 <= 0xDF) {
      if (n - i < 2) break;
      const unsigned b1 = static_cast<unsigned char>(text[i + 1]);
      // U+00B7 arrives as C2 B7: (0x02 << 6) | 0x37 = 0xB7.
      units.push_back(static_cast<DRAWBOT_UTF16Char>(((b0 & 0x1F) << 6) |
                                                     (b1 & 0x3F)));
      i += 2;
    } else {
      if (n - i < 3) break;
      const unsigned b1 = static_cast<unsigned char>(text[i + 1]);
      const unsigned b2 = static_cast<unsigned char>(text[i + 2]);
      units.push_back(static_cast<DRAWBOT_UTF16Char>(
          ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F)));
      i += 3;
    }
  }
  // Also reached after an early break; empty text gives a single zero.
  units.push_back(0);
  return units;
}

}  // namespace doreza::header
