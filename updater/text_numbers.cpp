/*
 * Scans decimal numbers by hand, with a cursor that moves past white space, a sign and then
 * digits. ReadInt32 rejects what does not fit, while ParseSeconds clamps it.
 */
#include "updater/text_numbers.h"

namespace updater {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Skips leading white space and a sign; true when the sign was a minus.
bool SkipSpaceAndSign(std::string_view text, std::size_t& at) {
  while (at < text.size() && IsSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  return negative;
}

}  // namespace

std::optional<int32_t> ReadInt32(std::string_view text, std::size_t& at) {
  const bool negative = SkipSpaceAndSign(text, at);
  const std::size_t digitsStart = at;
  int64_t magnitude = 0;
  bool inRange = true;
  for (; at < text.size() && IsDigit(text[at]); ++at) {
    if (inRange) magnitude = magnitude * 10 + (text[at] - '0');
    // Lets 2147483648 through because its negative is a valid int32; the check after the loop
    // rejects it when positive. Past that the sum stops growing, so it cannot overflow, but the
    // remaining digits are still consumed.
    if (magnitude > int64_t{INT32_MAX} + 1) inRange = false;
  }
  if (at == digitsStart || !inRange) return std::nullopt;
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

int64_t ParseSeconds(std::string_view text) {
  std::size_t at = 0;
  const bool negative = SkipSpaceAndSign(text, at);
  int64_t value = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at) {
    const int digit = text[at] - '0';
    // Negative values build downwards, so INT64_MIN is reached without negating. The test comes
    // before the multiplication: at 922337203685477580 a 7 gives exactly INT64_MAX, while an 8
    // saturates, and further digits leave it there.
    if (negative) {
      value = value < (INT64_MIN + digit) / 10 ? INT64_MIN : value * 10 - digit;
    } else {
      value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
    }
  }
  return value;
}

}  // namespace updater
