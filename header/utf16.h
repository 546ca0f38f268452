// UTF-8 to the NUL-terminated UTF-16 that Drawbot's DrawString takes.
#pragma once

#include <string>
#include <vector>

#include "DrawbotSuite.h"

namespace doreza::header {

// Characters up to U+FFFF convert exactly; continuation bytes are trusted,
// and a sequence cut short by the end of the text ends the conversion.
std::vector<DRAWBOT_UTF16Char> Utf16(const std::string& text);

}  // namespace doreza::header
