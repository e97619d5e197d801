/*
 * Checks leadingInteger against tables of texts and expected values: white space and one sign may
 * come before the digits, reading stops at the first other character, no digits give 0, and values
 * too large are held at the 32-bit limits.
 */
#include "common/leading_integer.h"

#include <gtest/gtest.h>

#include "support/text_dump.h"

namespace quilvane {
namespace {

struct LeadingIntegerCase {
  const char* text;
  int32_t value;
};

TEST(LeadingIntegerTest, ReadsWhiteSpaceSignAndDigits) {
  const LeadingIntegerCase cases[] = {
      {"", 0},
      {"12", 12},
      {"16.", 16},
      {"1x", 1},
      {"x12", 0},
      {"  \t\n\r\v\f7", 7},
      {"+5", 5},
      {"-5", -5},
      {"-", 0},
      {"+", 0},
      {"- 3", 0},
      {"--3", 0},
      {"007", 7},
      {"5\n c", 5},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(leadingInteger(row.text), row.value) << "text: " << testing::visible(row.text);
  }
}

TEST(LeadingIntegerTest, SaturatesBeyondThirtyTwoBits) {
  // Leading zeros must not count towards the limit, so the long last row still gives 12.
  const LeadingIntegerCase cases[] = {
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", -2147483647 - 1},
      {"99999999999999999999999999999999", 2147483647},
      {"-99999999999999999999999999999999", -2147483647 - 1},
      {"000000000000000000000000000000012", 12},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(leadingInteger(row.text), row.value) << "text: " << row.text;
  }
}

}  // namespace
}  // namespace quilvane
