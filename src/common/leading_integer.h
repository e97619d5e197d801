#ifndef QUILVANE_COMMON_LEADING_INTEGER_H
#define QUILVANE_COMMON_LEADING_INTEGER_H

#include <cstdint>
#include <string_view>

namespace quilvane {

// Reads the leading integer of a text, the way definition numbers, echo modes
// and echo lengths are read: leading white space (space, tab, line feed,
// carriage return, vertical tab, form feed) is passed over, one optional "+"
// or "-" is read, then the longest run of decimal digits. A text without such
// digits gives 0. Values beyond the 32-bit range saturate at INT32_MIN and
// INT32_MAX; no digit string, however long, overflows.
int32_t leadingInteger(std::string_view text);

// The sign and digits that leadingInteger reads, as they stand in `text`
// ("-0012" in " -0012x"); empty when it reads no digit. For messages, which
// should show a number as it was written, not as it saturated.
std::string_view leadingIntegerText(std::string_view text);

}  // namespace quilvane

#endif
