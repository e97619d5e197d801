/*
 * Checks the order and octave levels of what buildEchoSequence makes of a token list. Token lists
 * are written as short texts, read by tokensFrom, and the sequence is dumped back in the same
 * notation for comparison. A second test pins the size and the reserved capacity.
 */
#include "expansion/echo_interleaver.h"

#include <gtest/gtest.h>

#include "support/text_dump.h"

namespace quilvane {
namespace {

struct InterleaverCase {
  const char* name;
  const char* tokens;    // "text/level ..."
  const char* sequence;  // main entries are followed by their echo entries
};

// An echo takes its text from the previous note, or from its own note when there is none, but its
// level from the token just before, rest or not: in "c/8 r/9 d/9" the echo of d is c/9.
TEST(BuildEchoSequenceTest, EveryNoteIsFollowedByItsEcho) {
  const InterleaverCase cases[] = {
      {"all notes", "c/8 d/8 e/8 f/8", "c/8 c/8 d/8 c/8 e/8 d/8 f/8 e/8"},
      {"a rest in the middle", "c/8 d/8 r/8 e/8 f/8", "c/8 c/8 d/8 c/8 r/8 e/8 d/8 f/8 e/8"},
      {"the worked example", "c/8 d/8 r/8 e/8", "c/8 c/8 d/8 c/8 r/8 e/8 d/8"},
      {"two non-notes in a row", "c/8 r/8 r/8 d/8", "c/8 c/8 r/8 r/8 d/8 c/8"},
      {"non-note first", "r/8 c/8 d/8", "r/8 c/8 c/8 d/8 c/8"},
      {"two non-notes first", "l8/8 r/8 c/8 d/8", "l8/8 r/8 c/8 c/8 d/8 c/8"},
      {"a single note", "c/8", "c/8 c/8"},
      {"accidentals", "c+/8 d-/8 e/8", "c+/8 c+/8 d-/8 c+/8 e/8 d-/8"},
      {"octave steps", "c/8 d/9 e/7", "c/8 c/8 d/9 c/8 e/7 d/9"},
      {"a step before a rest", "c/8 r/9 d/9", "c/8 c/8 r/9 d/9 c/9"},
      {"a step after a rest", "c/8 r/8 d/9", "c/8 c/8 r/8 d/9 c/8"},
      {"a step after a leading rest", "r/8 c/9 d/9", "r/8 c/9 c/8 d/9 c/9"},
      {"non-note last", "c/8 d/8 r/8", "c/8 c/8 d/8 c/8 r/8"},
      {"upper case is no note", "C/8 d/8", "C/8 d/8 d/8"},
      {"no note at all", "r/8 l8/8", "r/8 l8/8"},
      {"no token at all", "", ""},
  };
  for (const auto& row : cases) {
    const TokenList tokens = testing::tokensFrom(row.tokens);
    EXPECT_EQ(testing::dumpTokens(buildEchoSequence(tokens)), row.sequence) << row.name;
  }
}

TEST(BuildEchoSequenceTest, HoldsTwoEntriesPerNoteAndOnePerOtherToken) {
  const TokenList tokens = testing::tokensFrom("r/8 c/8 o4/8 d/8 e/8 [/8");
  const EchoSequence sequence = buildEchoSequence(tokens);
  // Of the six tokens r, o4 and [ are no notes, so 12 - 3 = 9 entries.
  EXPECT_EQ(sequence.size(), 2 * tokens.size() - 3);
  EXPECT_EQ(sequence.capacity(), 2 * tokens.size());  // set aside once, never grown
}

}  // namespace
}  // namespace quilvane
