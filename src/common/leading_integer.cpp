/*
 * Two scanners share one grammar: white space, an optional sign, then digits. One returns the
 * number as written, the other its value clamped to 32 bits, so a change to what one accepts has
 * to be made in the other too.
 */
#include "common/leading_integer.h"

#include <limits>

namespace quilvane {

namespace {

bool isLeadingWhiteSpace(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' ||
         byte == '\f';
}

}  // namespace

std::string_view leadingIntegerText(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && isLeadingWhiteSpace(text[start])) ++start;
  size_t end = start;
  if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
  const size_t digits = end;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  // A sign without digits, as in "+x", counts as no number; leadingInteger gives 0 for it.
  return end == digits ? std::string_view() : text.substr(start, end - start);
}

int32_t leadingInteger(std::string_view text) {
  size_t position = 0;
  while (position < text.size() && isLeadingWhiteSpace(text[position])) ++position;
  bool negative = false;
  if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
    negative = text[position] == '-';
    ++position;
  }
  // Accumulate the magnitude in 64 bits and stop growing it once it is past
  // the 32-bit range, so that a digit run of any length stays defined.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
    // Before a step the magnitude is at most 2147483648, so the largest result is 21474836489, far
    // inside 64 bits.
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (text[position] - '0');
    ++position;
  }
  if (negative) {
    // A magnitude of 2147483648 is exactly INT32_MIN here, but one too many for the positive case
    // below.
    return magnitude >= kLimit ? std::numeric_limits<int32_t>::min()
                               : static_cast<int32_t>(-magnitude);
  }
  return magnitude >= kLimit ? std::numeric_limits<int32_t>::max()
                             : static_cast<int32_t>(magnitude);
}

}  // namespace quilvane
