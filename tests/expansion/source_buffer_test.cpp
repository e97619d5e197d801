#include "expansion/source_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace quilvane {
namespace {

// The whole text, read byte by byte through the buffer.
std::string textOf(const SourceBuffer& buffer) {
  std::string text;
  for (int64_t position = 0; position < buffer.textLength(); ++position) {
    text += buffer.byteAt(position);
  }
  return text;
}

// Replaces the bytes from `start` up to `end` with `first` and `second`
// through the room the buffer leaves for them; false where it leaves none.
bool replace(SourceBuffer& buffer, int64_t start, int64_t end, std::string_view first,
             std::string_view second) {
  char* room = buffer.replaceWithRoom(start, end, static_cast<int64_t>(first.size() + second.size()));
  if (room == nullptr) return false;
  std::copy(second.begin(), second.end(), std::copy(first.begin(), first.end(), room));
  return true;
}

// One character a byte: 'f' for the file's own, 'x' for expansion text.
std::string originsOf(const SourceBuffer& buffer) {
  std::string origins;
  for (int64_t position = 0; position < buffer.textLength(); ++position) {
    origins += buffer.isWrittenByExpansion(position) ? 'x' : 'f';
  }
  return origins;
}

TEST(SourceBufferTest, StartsAsTheFileText) {
  // A NUL byte is an ordinary byte.
  SourceBuffer withNul(std::string("ab\0c", 4));
  EXPECT_EQ(withNul.textLength(), 4);
  EXPECT_EQ(withNul.byteAt(2), '\0');
  EXPECT_EQ(withNul.rest(), std::string_view("ab\0c", 4));
  EXPECT_EQ(originsOf(withNul), "ffff");
  EXPECT_EQ(withNul.fileOffset(3), 3);
}

TEST(SourceBufferTest, ReplaceMarksNewBytesAndKeepsFileOffsets) {
  SourceBuffer buffer("abcdefgh");
  ASSERT_TRUE(replace(buffer, 2, 4, "X", "YZ"));
  EXPECT_EQ(textOf(buffer), "abXYZefgh");
  EXPECT_EQ(originsOf(buffer), "ffxxxffff");
  EXPECT_EQ(buffer.passedLength(), 5);
  EXPECT_EQ(buffer.rest(), "efgh");
  EXPECT_EQ(buffer.fileOffset(1), 1);
  EXPECT_EQ(buffer.fileOffset(3), -1);
  EXPECT_EQ(buffer.fileOffset(5), 4);
  EXPECT_EQ(buffer.passedFileEnd(), 2);

  // A second block further on: the passed part grows over the file bytes between.
  ASSERT_TRUE(replace(buffer, 6, 8, "", "W"));
  EXPECT_EQ(textOf(buffer), "abXYZeWh");
  EXPECT_EQ(originsOf(buffer), "ffxxxfxf");
  EXPECT_EQ(buffer.fileOffset(5), 4);
  EXPECT_EQ(buffer.fileOffset(7), 7);
  EXPECT_EQ(buffer.takeText(), "abXYZeWh");
}

TEST(SourceBufferTest, ABlockEndingInsidePassedExpansionTextHandsTheRestBack) {
  SourceBuffer buffer("abcdefgh");
  ASSERT_TRUE(replace(buffer, 2, 4, "", "XYZ"));  // ab XYZ efgh
  // A block from the "b" to the "X": the "YZ" after it stays, now pending.
  ASSERT_TRUE(replace(buffer, 1, 3, "", "Q"));
  EXPECT_EQ(textOf(buffer), "aQYZefgh");
  EXPECT_EQ(originsOf(buffer), "fxxxffff");
  EXPECT_EQ(buffer.pendingLength(), 2);
  EXPECT_EQ(buffer.fileOffset(4), 4);

  std::string copy;
  buffer.copyText(1, 5, copy);
  EXPECT_EQ(copy, "QYZef");

  buffer.passPending();
  EXPECT_EQ(buffer.pendingLength(), 0);
  EXPECT_EQ(textOf(buffer), "aQYZefgh");
  EXPECT_EQ(buffer.takeText(), "aQYZefgh");
}

TEST(SourceBufferTest, RefusesEditsItCannotMake) {
  SourceBuffer buffer("abcdefgh");
  ASSERT_TRUE(replace(buffer, 2, 4, "", "XYZ"));  // passed: ab XYZ
  EXPECT_FALSE(replace(buffer, 4, 3, "", ""));    // out of order
  EXPECT_FALSE(replace(buffer, 0, 99, "", ""));   // past the end
  EXPECT_FALSE(replace(buffer, -1, 2, "", ""));
  EXPECT_FALSE(replace(buffer, 0, 1, "", ""));  // file byte "b" passed after the end
  EXPECT_EQ(textOf(buffer), "abXYZefgh");
}

TEST(SourceBufferTest, NeverGrowsPastItsMaximumLength) {
  SourceBuffer buffer("abc", 5);
  EXPECT_TRUE(replace(buffer, 0, 1, "xy", "z"));  // 5 bytes: at the limit
  EXPECT_FALSE(replace(buffer, 3, 4, "", "12"));  // 6 bytes: refused, unchanged
  EXPECT_EQ(buffer.takeText(), "xyzbc");
}

}  // namespace
}  // namespace quilvane
