#include "expansion/byte_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quilvane {
namespace {

TEST(ByteTextTest, GrowingForNothingStillGivesRoom) {
  ByteText text;
  EXPECT_NE(text.grow(0), nullptr);
  EXPECT_EQ(text.size(), 0u);
  EXPECT_EQ(text, "");
}

TEST(ByteTextTest, KeepsItsBytesWhileGrowingIntoPagesOfItsOwn) {
  // From a small heap block across the megabyte where it moves to pages of
  // its own, and on through several remappings.
  ByteText text;
  std::string expected;
  for (int round = 0; round < 3000; ++round) {
    const std::string piece = std::to_string(round) + std::string(round % 7 * 500, 'x') + '\n';
    text.append(piece);
    expected += piece;
  }
  ASSERT_GT(expected.size(), size_t{4} << 20);
  EXPECT_EQ(text.size(), expected.size());
  EXPECT_TRUE(text == expected);

  char* room = text.grow(3);
  room[0] = 'a';
  room[1] = '\0';
  room[2] = 'c';
  expected += std::string("a\0c", 3);
  EXPECT_TRUE(text == expected);

  text.truncate(5);
  EXPECT_EQ(text, expected.substr(0, 5));
  text.append("end");
  EXPECT_EQ(text, expected.substr(0, 5) + "end");
}

TEST(ByteTextTest, MovesWithoutCopying) {
  ByteText first("abc");
  const char* bytes = first.data();
  ByteText second(std::move(first));
  EXPECT_EQ(second.data(), bytes);
  EXPECT_EQ(second, "abc");
  EXPECT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
  first = std::move(second);
  EXPECT_EQ(first, "abc");
  EXPECT_EQ(first.toString(), "abc");
}

}  // namespace
}  // namespace quilvane
