#include <gtest/gtest.h>

#include <string>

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
