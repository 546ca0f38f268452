// UTF-8 to the terminated UTF-16 that DrawString takes.

#include <gtest/gtest.h>

#include "header/utf16.h"

namespace {

using Units = std::vector<DRAWBOT_UTF16Char>;

// Converts short UTF-8 strings and compares all units, including the closing 0 that even empty
// text gets. A sequence cut off at the end is dropped and the text before it kept.
TEST(Utf16, ConvertsUpToTheLastWholeSequence) {
  struct Case {
    const char* name;
    std::string utf8;
    Units expected;
  };
  // Three bytes give 4 + 6 + 6 bits: E2 80 A6 is 2, 0 and 0x26, together 0x2026.
  const Case cases[] = {
      {"empty", "", {0}},
      {"ASCII", "1.2.0", {'1', '.', '2', '.', '0', 0}},
      {"two bytes", "\xC2\xB7", {0x00B7, 0}},
      {"three bytes", "\xE2\x80\xA6", {0x2026, 0}},
      {"mixed", "to 1.3.0  \xE2\x80\xBA", {'t', 'o', ' ', '1', '.', '3', '.',
                                          '0', ' ', ' ', 0x203A, 0}},
      {"cut two-byte", std::string("ab\xC3"), {'a', 'b', 0}},
      {"cut three-byte after one", std::string("ab\xE2"), {'a', 'b', 0}},
      {"cut three-byte after two", std::string("ab\xE2\x80"), {'a', 'b', 0}},
      {"two-byte ending the text", "a\xC3\xA9", {'a', 0x00E9, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(doreza::header::Utf16(c.utf8), c.expected) << c.name;
  }
}

}  // namespace
