/*
 * Decodes the text one code point at a time and stops at the first byte or value that breaks a
 * rule. Empty text passes.
 */
#include "platform/linux/text.h"

namespace platform::os {

bool IsCleanText(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char lead = *p++;
    if (lead == 0) return false;
    if (lead < 0x80) continue;
    int more;
    unsigned long code;
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      code = lead & 0x07;
    } else {
      return false;  // a continuation byte, C0/C1 or F5..FF
    }
    // A sequence cut off by the end of the text fails here, before p[i] could read past it.
    if (end - p < more) return false;
    for (int i = 0; i < more; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    p += more;
    // Catches overlong forms the lead byte lets through: E0 80 AF decodes to 0x2F, below 0x800 for
    // three bytes.
    const unsigned long smallest = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
    if (code < smallest || code > 0x10FFFF) return false;
    if (code >= 0xD800 && code <= 0xDFFF) return false;
  }
  return true;
}

}  // namespace platform::os
