#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/warnings.h"

namespace quilvane {
namespace {

constexpr char kFixedWords[] = "fixed words";

// A song warns about the same thing by the million: a warning holds where
// its words are, never a copy of them.
TEST(WarningListTest, WordsAreKeptOnceAndFixedWordsNotAtAll) {
  const std::string song = "ab\ncd\nef";
  WarningList list(song);
  list.add(WarningKind::octave, 1, kFixedWords);
  list.add(WarningKind::octave, 4, std::string("made ") + "words");
  list.add(WarningKind::sharp, 7, std::string("made") + " words");
  list.add(WarningKind::sharp, 8, std::string("other words"));
  list.add(WarningKind::tie, 2, kFixedWords);
  const PlacedWarnings placed = list.takeSorted();
  ASSERT_EQ(placed.size(), 5u);
  EXPECT_EQ(placed[0].message().data(), kFixedWords);
  EXPECT_EQ(placed[1].message().data(), kFixedWords);
  EXPECT_EQ(placed[2].message(), "made words");
  EXPECT_EQ(placed[2].message().data(), placed[3].message().data());
  EXPECT_EQ(placed[4].message(), "other words");
  EXPECT_NE(placed[4].message().data(), placed[3].message().data());
  // The message's number tells a printer it has written these words and
  // this kind before: the same for the same words and kind only.
  EXPECT_NE(placed[0].messageNumber, placed[1].messageNumber);  // octave, tie
  EXPECT_NE(placed[2].messageNumber, placed[3].messageNumber);  // octave, sharp
  EXPECT_NE(placed[3].messageNumber, placed[4].messageNumber);

  WarningList again(song);
  again.add(WarningKind::octave, 0, kFixedWords);
  again.add(WarningKind::sharp, 1, std::string("made words"));
  again.add(WarningKind::octave, 2, kFixedWords);
  again.add(WarningKind::sharp, 3, std::string("made") + " words");
  const PlacedWarnings repeated = again.takeSorted();
  ASSERT_EQ(repeated.size(), 4u);
  EXPECT_EQ(repeated[0].messageNumber, repeated[2].messageNumber);
  EXPECT_EQ(repeated[1].messageNumber, repeated[3].messageNumber);
  EXPECT_NE(repeated[0].messageNumber, repeated[1].messageNumber);
}

// Many warnings on few lines, read back in order and out of order: each
// finds its own line, whether the line before had warnings or not.
TEST(WarningListTest, LinesOfManyWarnings) {
  std::string song;
  std::vector<std::pair<int32_t, int32_t>> expected;  // line, column
  for (int32_t line = 1; line <= 40; ++line) {
    const int32_t count = line % 3 == 0 ? 0 : line * 7;  // every third line has none
    for (int32_t column = 1; column <= count; ++column) expected.emplace_back(line, column);
    song.append(static_cast<size_t>(count), 'x').append("\n");
  }
  WarningList filled(song);
  for (size_t index = expected.size(); index-- > 0;) {  // the last first: a sort is needed
    int64_t offset = 0;
    for (int32_t line = 1; line < expected[index].first; ++line) offset += (line % 3 == 0 ? 0 : line * 7) + 1;
    filled.add(WarningKind::sharp, offset + expected[index].second - 1, "s");
  }
  const PlacedWarnings placed = filled.takeSorted();
  ASSERT_EQ(placed.size(), expected.size());
  size_t index = 0;
  for (const Warning& warning : placed) {
    EXPECT_EQ(std::make_pair(warning.line, warning.column), expected[index]) << index;
    ++index;
  }
  for (const size_t picked : {size_t{0}, expected.size() / 2, expected.size() - 1, size_t{100}}) {
    EXPECT_EQ(std::make_pair(placed[picked].line, placed[picked].column), expected[picked]) << picked;
  }
}

// Places come out in file order with lines and columns from 1; warnings at
// one place keep the order they were added in; a place past the end is the
// end.
TEST(WarningListTest, PlacesInFileOrder) {
  const std::string song = "ab\ncd\n\nef";
  WarningList list(song);
  list.add(WarningKind::tie, 8, "h");
  list.add(WarningKind::octave, 4, "d");
  list.add(WarningKind::sharp, 0, "a");
  list.add(WarningKind::octave, 4, "second d");
  list.add(WarningKind::dotAfterNote, 99, "past the end");
  list.add(WarningKind::lineEnd, 6, "empty line");
  const PlacedWarnings placed = list.takeSorted();
  struct Expected {
    int32_t line;
    int32_t column;
    std::string message;
    WarningKind kind;
  };
  const Expected expected[] = {
      {1, 1, "a", WarningKind::sharp},          {2, 2, "d", WarningKind::octave},
      {2, 2, "second d", WarningKind::octave},  {3, 1, "empty line", WarningKind::lineEnd},
      {4, 2, "h", WarningKind::tie},            {4, 3, "past the end", WarningKind::dotAfterNote},
  };
  ASSERT_EQ(placed.size(), std::size(expected));
  for (size_t index = 0; index < placed.size(); ++index) {
    EXPECT_EQ(placed[index].line, expected[index].line) << index;
    EXPECT_EQ(placed[index].column, expected[index].column) << index;
    EXPECT_EQ(placed[index].message(), expected[index].message) << index;
    EXPECT_EQ(placed[index].kind, expected[index].kind) << index;
    EXPECT_EQ(placed[index].kindName(), warningKindName(expected[index].kind)) << index;
  }
  // The list is left empty.
  EXPECT_TRUE(list.takeSorted().empty());
}

TEST(WarningListTest, SilencedKindsAreNotKept) {
  const std::string song = "abc";
  WarningList list(song);
  list.silence(WarningKind::octave);
  list.add(WarningKind::octave, 0, std::string("made"));
  list.add(WarningKind::tie, 1, "kept");
  const PlacedWarnings placed = list.takeSorted();
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].kind, WarningKind::tie);
}

}  // namespace
}  // namespace quilvane

namespace quilvane {
namespace {

// Song text quoted in messages stands as the composer wrote it where it is
// UTF-8; what is not, and what would act on a terminal, is written visibly.
TEST(VisibleTextTest, KeepsUtf8AndEscapesTheRest) {
  struct Case {
    std::string text;
    size_t limit;
    std::string shown;
  };
  const Case cases[] = {
      {"#TITLE \xE5\xA4\x9C\xE3\x81\xAE\xE6\xB8\xAF @EK song", 40,
       "#TITLE \xE5\xA4\x9C\xE3\x81\xAE\xE6\xB8\xAF @EK song"},
      {"caf\xC3\xA9 cr\xC3\xA8me", 40, "caf\xC3\xA9 cr\xC3\xA8me"},
      {"\xF0\x9F\x8E\xB5 c", 40, "\xF0\x9F\x8E\xB5 c"},
      {"a\tb\r\nc\\d", 40, "a\\tb\\r\\nc\\\\d"},
      {std::string("nul\0bel\x07"
                   "del\x7F",
                   12),
       40, "nul\\x00bel\\x07del\\x7F"},
      // No UTF-8: a lone byte, a sequence cut short, an overlong form, a surrogate.
      {"a\xFF"
       "b",
       40, "a\\xFFb"},
      {"a\xE5\xA4", 40, "a\\xE5\\xA4"},
      {"\xC0\xAF", 40, "\\xC0\\xAF"},
      {"\xED\xA0\x80", 40, "\\xED\\xA0\\x80"},
      // Characters that act: a C1 control, a mark that turns the text.
      {"a\xC2\x85"
       "b",
       40, "a\\xC2\\x85b"},
      {"a\xE2\x80\xAE"
       "b",
       40, "a\\xE2\\x80\\xAEb"},
      // Cut at the limit, never inside a character.
      {"abcdef", 4, "abcd..."},
      {"ab\xE5\xA4\x9C\xE5\xA4\x9C", 4, "ab..."},
      {"ab\xE5\xA4\x9C\xE5\xA4\x9C", 5, "ab\xE5\xA4\x9C..."},
      {"ab\xE5\xA4\x9C", 5, "ab\xE5\xA4\x9C"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(visibleText(test.text, test.limit), test.shown) << test.shown;
  }
  EXPECT_EQ(quotedText("\xE5\xA4\x9C"), "\"\xE5\xA4\x9C\"");
}

}  // namespace
}  // namespace quilvane
