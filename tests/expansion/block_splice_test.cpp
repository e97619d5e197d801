/*
 * Checks how a rendered block replaces its source in a SourceBuffer. spliceRenderedBlock is told
 * the most bytes the rendering may need, lets a callback write them, and learns from its return
 * value how many were used. The tests look at the resulting text, the view of the written bytes,
 * the marks on them, and the refusal when the limit would be passed.
 */
#include "expansion/block_splice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "support/text_dump.h"

namespace quilvane {
namespace {

// Splices `rendered` in with room for exactly its bytes, or for `room` bytes
// when more is given: what the rendering does not fill goes back.
std::optional<std::string_view> splice(SourceBuffer& buffer, int64_t blockStart, int64_t blockEnd,
                                       std::string_view rendered, std::string_view timbrePiece,
                                       int64_t room = -1) {
  // A negative `room` means an exact fit. Any other value must be at least rendered.size(),
  // because the copy below does not check it.
  const int64_t renderingRoom = room < 0 ? static_cast<int64_t>(rendered.size()) : room;
  return spliceRenderedBlock(buffer, blockStart, blockEnd, timbrePiece, renderingRoom,
                             [&](char* destination) {
                               std::copy(rendered.begin(), rendered.end(), destination);
                               return static_cast<int64_t>(rendered.size());
                             });
}

struct SpliceCase {
  const char* name;
  std::string text;
  int64_t blockStart;
  // Where the closing "EK" starts, not where it ends. The four bytes from here go with the block
  // whatever they are: "EKOF", or "EK2 " when another opening closes it, which leaves "e f EKOF".
  // If the text ends sooner, as in "EK1 c EK", what there is of them goes.
  int64_t blockEnd;
  const char* rendered;
  const char* timbrePiece;
  std::string result;
};

TEST(SpliceRenderedBlockTest, TheRenderingTakesTheBlocksPlace) {
  const SpliceCase cases[] = {
      {"different timbres", "o4 l8\nEK1 c d EKOF\nr\n", 6, 14, "v12@1c8v6@2c16v12@1d8v6@2c16",
       "", "o4 l8\nv12@1c8v6@2c16v12@1d8v6@2c16\nr\n"},
      {"equal timbres go in front once", "o4 l8\nEK1 c d EKOF\nr\n", 6, 14,
       "v12c8v6c16v12d8v6c16", "@1", "o4 l8\n@1v12c8v6c16v12d8v6c16\nr\n"},
      {"equal empty timbres add nothing", "EK1 c EKOF", 0, 6, "v12c8v6c16", "",
       "v12c8v6c16"},
      {"a block at the start", "EK1 c EKOF\n", 0, 6, "R", "@1", "@1R\n"},
      {"the text ends with the closing", "x EK1 c EKOF", 2, 8, "R", "", "x R"},
      {"closed by another opening", "EK1 c d EK2 e f EKOF", 0, 8, "R", "", "Re f EKOF"},
      {"the text ends with the closing EK", "EK1 c EK", 0, 6, "R", "", "R"},
      {"the text ends one byte after", "EK1 c EKO", 0, 6, "R", "", "R"},
      {"an empty rendering", "a EK1 EKOF b", 2, 6, "", "", "a  b"},
  };
  for (const auto& row : cases) {
    SourceBuffer buffer(row.text);
    const std::optional<std::string_view> written =
        splice(buffer, row.blockStart, row.blockEnd, row.rendered, row.timbrePiece);
    ASSERT_TRUE(written.has_value()) << row.name;
    // The view takes in the timbre piece as well as the rendering, though the room asked for
    // covers the rendering alone.
    EXPECT_EQ(*written, std::string(row.timbrePiece) + row.rendered) << row.name;
    EXPECT_EQ(buffer.textLength(), static_cast<int64_t>(row.result.size())) << row.name;
    EXPECT_EQ(testing::visible(buffer.takeText()), testing::visible(row.result)) << row.name;
  }
}

TEST(SpliceRenderedBlockTest, TheNewBytesAreMarkedAsExpansionText) {
  SourceBuffer buffer("ab EK1 c EKOF cd");
  ASSERT_TRUE(splice(buffer, 3, 9, "XY", "@1").has_value());  // ab @1XY cd
  // Positions count in the new text: "@1XY" fills 3 to 6. The " cd" behind it stood at 13 to 15
  // before and is now at 7 to 9, still unmarked as it came from the source.
  for (int64_t position : {3, 4, 5, 6}) EXPECT_TRUE(buffer.isWrittenByExpansion(position));
  for (int64_t position : {0, 1, 2, 7, 8, 9}) EXPECT_FALSE(buffer.isWrittenByExpansion(position));
}

TEST(SpliceRenderedBlockTest, RefusesATextThatWouldPassTheLimit) {
  SourceBuffer buffer("EK1 c EKOF", 12);
  bool rendered = false;
  // The block is the whole text, so the result could reach 13 bytes against a limit of 12. The
  // refusal must come from the room asked for, before the callback runs, and leave the text as it
  // was.
  EXPECT_FALSE(spliceRenderedBlock(buffer, 0, 6, "", 13, [&](char*) {
                 rendered = true;
                 return int64_t{13};
               }).has_value());
  EXPECT_FALSE(rendered);
  EXPECT_EQ(buffer.takeText(), "EK1 c EKOF");
}

TEST(SpliceRenderedBlockTest, RoomTheRenderingLeavesIsGivenBack) {
  SourceBuffer buffer("ab EK1 c EKOF cd");
  // Of the 40 bytes asked for, the rendering uses 2; the other 38 must show neither in the view
  // nor in front of " cd".
  const std::optional<std::string_view> written = splice(buffer, 3, 9, "XY", "@1", 40);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, "@1XY");
  EXPECT_EQ(buffer.takeText(), "ab @1XY cd");
}

}  // namespace
}  // namespace quilvane
