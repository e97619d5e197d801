#include "common/shown_character.h"

#include <gtest/gtest.h>

#include <string>

namespace quilvane {
namespace {

// The one reading of UTF-8 that messages and source lines share: the length
// and the code point of a character fit to be shown, none for the rest.
TEST(ShownCharacterTest, LengthAndCodePoint) {
  struct Case {
    const char* name;
    std::string text;
    size_t length;
    uint32_t code;
  };
  const Case cases[] = {
      {"an accented letter", "\xC3\xA9!", 2, 0xE9},
      {"a kanji", "\xE5\xA4\x9C", 3, 0x591C},
      {"an emoji", "\xF0\x9F\x8E\xB5", 4, 0x1F3B5},
      {"ASCII is judged byte by byte", "a", 0, 0},
      {"nothing", "", 0, 0},
      {"cut short", "\xE5\xA4", 0, 0},
      {"a stray continuation byte", "\xA4", 0, 0},
      {"an overlong form", "\xE0\x80\x80", 0, 0},
      {"a surrogate", "\xED\xA0\x80", 0, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"a C1 control", "\xC2\x85", 0, 0},
      {"a mark that turns the text", "\xE2\x80\xAE", 0, 0},
      {"a line separator", "\xE2\x80\xA8", 0, 0},
  };
  for (const Case& test : cases) {
    const DecodedCharacter character = decodeShownCharacter(test.text);
    EXPECT_EQ(character.length, test.length) << test.name;
    EXPECT_EQ(shownCharacterLength(test.text), test.length) << test.name;
    if (test.length != 0) {
      EXPECT_EQ(character.code, test.code) << test.name;
    }
  }
}

}  // namespace
}  // namespace quilvane
