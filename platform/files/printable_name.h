// File names as messages show them: on one line, whatever they hold.
#pragma once

#include <string>

namespace platform::files {

// `text` with its control characters written as C escapes (\n, \t, \r,
// \xHH), so that a name holding a newline cannot break a one-line message
// in two or forge a second one. Everything else is kept as it is.
std::string Printable(const std::string& text);

}  // namespace platform::files
