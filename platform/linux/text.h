// Checks on text that crosses from the updater into the operating system.
#pragma once

#include <string>

namespace platform::os {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF) and holds no NUL byte. A NUL would silently cut the
// text short once it reaches a C interface.
bool IsCleanText(const std::string& text);

}  // namespace platform::os
