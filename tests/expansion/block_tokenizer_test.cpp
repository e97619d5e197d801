#include "expansion/block_tokenizer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

#include "support/text_dump.h"
#include "support/text_reader_names.h"

namespace quilvane {
namespace {

struct TokenizerCase {
  std::string block;   // from the opening on; the header ends at the first space
  const char* tokens;  // "text/level ..."
  const char* closing; // what stands at the block end
};

// Every test runs once with each of the tokenizer's readers.
class TokenizeBlockTest : public ::testing::TestWithParam<TextReader> {
 protected:
  std::optional<TokenizedBlock> tokenize(std::string_view text, int64_t headerEnd,
                                         BlockStorage* storage = nullptr) {
    return tokenizeBlockWith(GetParam(), text, headerEnd, storage);
  }

  template <size_t count>
  void expectTokens(const TokenizerCase (&cases)[count]);
};

INSTANTIATE_TEST_SUITE_P(EachReader, TokenizeBlockTest,
                         ::testing::ValuesIn(availableTextReaders()),
                         [](const ::testing::TestParamInfo<TextReader>& reader) {
                           return std::string(textReaderName(reader.param));
                         });

template <size_t count>
void TokenizeBlockTest::expectTokens(const TokenizerCase (&cases)[count]) {
  for (const auto& row : cases) {
    const int64_t headerEnd = static_cast<int64_t>(row.block.find(' '));
    const std::optional<TokenizedBlock> tokenized = tokenize(row.block, headerEnd);
    ASSERT_TRUE(tokenized.has_value()) << testing::visible(row.block);
    EXPECT_EQ(testing::dumpTokens(tokenized->tokens), row.tokens) << testing::visible(row.block);
    EXPECT_EQ(row.block.substr(static_cast<size_t>(tokenized->blockEnd)), row.closing)
        << testing::visible(row.block);
  }
}

TEST_P(TokenizeBlockTest, SplitsNotesIntoTokensWithOctaveLevels) {
  const TokenizerCase cases[] = {
      {"EK1 c d e f g EKOF", "c/8 d/8 e/8 f/8 g/8", "EKOF"},
      {"EK1 cdefg EKOF", "c/8 d/8 e/8 f/8 g/8", "EKOF"},
      {"EK1 c+d-e EKOF", "c+/8 d-/8 e/8", "EKOF"},
      {"EK1 c > d < < e EKOF", "c/8 d/9 e/7", "EKOF"},
      {"EK2 o4 c8 d8 > e r < f+ EKOF", "o4/8 c/8 8/8 d/8 8/8 e/9 r/9 f+/8", "EKOF"},
      {"EK1 c <d >>e- r \nf+ EKOF", "c/8 d/7 e-/9 r/9 f+/9", "EKOF"},
      {"EK1 c <d >>e- r\nf+ EKOF", "c/8 d/7 e-/9 r\\n/9 f+/9", "EKOF"},
      {"EK1 c d e\nf g EKOF", "c/8 d/8 e/8 f/8 g/8", "EKOF"},
      {"EK1 c d e\r\nf g EKOF", "c/8 d/8 e/8 \\r\\n/8 f/8 g/8", "EKOF"},
      {"EK1 [c d e r]2 EKOF", "[/8 c/8 d/8 e/8 r/8 ]2/8", "EKOF"},
      {"EK1 v10c @2d r4 e EKOF", "v10/8 c/8 @2/8 d/8 r4/8 e/8", "EKOF"},
      {"EK1 c d EP1 e f EKOF", "c/8 d/8 EP1/8 e/8 f/8", "EKOF"},
      {"EK1 c r< d EKOF", "c/8 r</8 d/8", "EKOF"},
      {"EK1 EKOF", "", "EKOF"},
      {"EK1 < > EKOF", "", "EKOF"},
  };
  expectTokens(cases);
}

TEST_P(TokenizeBlockTest, EdgesOfTheTokenRule) {
  const TokenizerCase cases[] = {
      {"EK1 c d eEKOF", "c/8 d/8 e/8", "EKOF"},          // no space needed before the closing
      {"EK1 c d EK2 e f EKOF", "c/8 d/8", "EK2 e f EKOF"}, // another opening closes the block
      {"EK1 c8 d8 EKOF", "c/8 8/8 d/8 8/8", "EKOF"},
      {"EK1 C D EKOF", "C/8 D/8", "EKOF"},                // upper case is no note
      {"EK1 + c EKOF", "c/8", "EKOF"},                    // a lone sign is skipped
      {"EK1 d++ e EKOF", "d+/8 e/8", "EKOF"},             // the second sign too
      {"EK1 c < < < < < < < < < d EKOF", "c/8 d/-1", "EKOF"},
      {"EK1 K2 c EKOF", "K2/8 c/8", "EKOF"},              // "K" alone is an ordinary byte
      {"EK1 c\td EKOF", "c/8 \\t/8 d/8", "EKOF"},
      {"EK1 cr EKOF", "c/8 r/8", "EKOF"},
      {"EK1 c+8 EKOF", "c+/8 8/8", "EKOF"},
      {"EK1 c d > EKOF", "c/8 d/8", "EKOF"},              // steps after the last token
      {"EK1 o4 > c EKOF", "o4/8 c/9", "EKOF"},            // "o4" sets no level
      {"EK1 E c EKOF", "E/8 c/8", "EKOF"},
      {"EK1 rEKOF", "r/8", "EKOF"},                       // a token ends at the closing "E"
      {"EK1 t120MP1 c EKOF", "t120/8 MP1/8 c/8", "EKOF"},
      {std::string("EK1 c\0d EKOF", 12), "c/8 \\x00/8 d/8", "EKOF"},
      {"EK1 c \xE9 d EKOF", "c/8 \\xE9/8 d/8", "EKOF"},
      {"EK1 c EK", "c/8", "EK"},                          // the text may end after the "EK"
  };
  expectTokens(cases);
}

TEST_P(TokenizeBlockTest, ListsHaveExactlyTheirCountedSize) {
  const std::optional<TokenizedBlock> tokenized = tokenize("EK1 c d r e EKOF", 3);
  ASSERT_TRUE(tokenized.has_value());
  EXPECT_EQ(tokenized->tokens.size(), 4u);
  EXPECT_EQ(tokenized->tokens.capacity(), 4u);
}

TEST_P(TokenizeBlockTest, ABlockWithoutClosingCannotBeCompleted) {
  for (const char* block : {"EK1 c d e", "EK1 c d E", "EK1 c d EP", "EK1 ", "EK1 rrrr"}) {
    EXPECT_FALSE(tokenize(block, 3).has_value()) << block;
  }
}

// The token rule read literally, one byte and one decision at a time: the
// yardstick for the tokenizer's two passes, which count and store tokens by
// other means. The level at the end of the notes goes to `endLevel`.
std::string tokensByTheRule(std::string_view notes, int64_t& endLevel) {
  const auto isNoteLetter = [](char byte) { return byte >= 'a' && byte <= 'g'; };
  const auto endsNonNote = [&](char byte) {
    return byte == ' ' || isNoteLetter(byte) || std::string_view("EoM@v[]").find(byte) != std::string_view::npos;
  };
  std::string dump;
  int64_t level = 8;
  size_t at = 0;
  while (at < notes.size()) {
    const char byte = notes[at];
    if (byte == '<' || byte == '>' || byte == ' ' || byte == '+' || byte == '-' || byte == '\n') {
      level += byte == '<' ? -1 : byte == '>' ? 1 : 0;
      ++at;
      continue;
    }
    size_t end = at + 1;
    if (isNoteLetter(byte)) {
      if (end < notes.size() && (notes[end] == '+' || notes[end] == '-')) ++end;
    } else {
      while (end < notes.size() && !endsNonNote(notes[end])) ++end;
    }
    if (!dump.empty()) dump += ' ';
    dump += testing::visible(notes.substr(at, end - at)) + "/" + std::to_string(level);
    at = end;
  }
  endLevel = level;
  return dump;
}

TEST_P(TokenizeBlockTest, AgreesWithTheRuleOnRandomNotes) {
  // Bytes that play a part in the rule, and a few that play none; blocks of
  // every length around the 16-byte steps of the counting pass and the
  // 64-byte steps of the storing pass.
  std::string alphabet = " <>+-\nabcgrEoM@v[]48.\tK\xE9";
  alphabet += '\0';
  std::mt19937 random(20261215);
  for (int round = 0; round < 20000; ++round) {
    std::string notes;
    const size_t length = random() % 140;
    for (size_t index = 0; index < length; ++index) notes += alphabet[random() % alphabet.size()];
    // An "E" followed by "K" would close the block early.
    for (size_t index = 0; index + 1 < notes.size(); ++index) {
      if (notes[index] == 'E' && notes[index + 1] == 'K') notes[index + 1] = 'k';
    }
    if (!notes.empty() && notes.back() == 'E') notes.back() = 'e';
    const std::string block = "EK1 " + notes + "EKOF";
    const std::optional<TokenizedBlock> tokenized = tokenize(block, 3);
    ASSERT_TRUE(tokenized.has_value()) << testing::visible(block);
    int64_t endLevel = 0;
    ASSERT_EQ(testing::dumpTokens(tokenized->tokens), tokensByTheRule(" " + notes, endLevel))
        << testing::visible(block);
    ASSERT_EQ(tokenized->endOctaveLevel, endLevel) << testing::visible(block);
    ASSERT_EQ(tokenized->tokens.capacity(), tokenized->tokens.size()) << testing::visible(block);
  }
}

// The notes of random blocks, read a stretch at a time as findStretchEnd cuts
// them, give the tokens and the end level of the whole notes read at once,
// and no stretch holds more than its length and one tokens.
TEST_P(TokenizeBlockTest, StretchesGiveTheTokensOfTheWholeNotes) {
  const std::string alphabet = " <>+-\nabcgrEoM@v[]48.";
  std::mt19937 random(20261216);
  for (int round = 0; round < 3000; ++round) {
    std::string notes;
    const size_t length = random() % 100;
    for (size_t index = 0; index < length; ++index) notes += alphabet[random() % alphabet.size()];
    for (size_t index = 0; index + 1 < notes.size(); ++index) {
      if (notes[index] == 'E' && notes[index + 1] == 'K') notes[index + 1] = 'k';
    }
    if (!notes.empty() && notes.back() == 'E') notes.back() = 'e';
    const std::string block = "EK1 " + notes + "EKOF";
    const std::optional<TokenizedBlock> whole = tokenize(block, 3);
    ASSERT_TRUE(whole.has_value());
    for (const int64_t stretchLength : {1, 2, 3, 7, 16, 40}) {
      std::string dump;
      int64_t level = 8;
      for (int64_t from = 3; from < whole->blockEnd;) {
        const int64_t to = findStretchEnd(block, from, whole->blockEnd, stretchLength);
        ASSERT_GT(to, from);
        const TokenizedBlock stretch = tokenizeStretchWith(GetParam(), block, from, to, level);
        ASSERT_LE(static_cast<int64_t>(stretch.tokens.size()), stretchLength + 1)
            << testing::visible(block) << " from " << from << " to " << to;
        if (!stretch.tokens.empty()) dump += (dump.empty() ? "" : " ") + testing::dumpTokens(stretch.tokens);
        level = stretch.endOctaveLevel;
        from = to;
      }
      ASSERT_EQ(dump, testing::dumpTokens(whole->tokens))
          << testing::visible(block) << " in stretches of " << stretchLength;
      ASSERT_EQ(level, whole->endOctaveLevel) << testing::visible(block);
    }
  }
}

TEST(FindStretchEndTest, CutsOnlyWhereNoTokenGoesOn) {
  struct Row {
    const char* notes;  // the block's notes, from the header end's space on
    int64_t length;
    const char* rest;   // what stands from the end found on
  };
  const Row rows[] = {
      {" c d e", 1, "c d e"},        // a note letter at the first place
      {" c+d e", 2, "d e"},          // not inside a note: after its sign
      {" r8 r4 d", 2, "r4 d"},       // after a space, not inside "r8"
      {" r8<<r4", 2, ""},            // "r8<<r4" is one token: none before the end
      {" r8v12", 2, "v12"},          // a byte that ends non-note tokens
      {" c<<<r8 e", 2, "e"},         // "r8" began between tokens and runs to the space
      {" c d", 10, ""},              // the notes are shorter than the stretch
  };
  for (const Row& row : rows) {
    const std::string notes = row.notes;
    const int64_t end = findStretchEnd(notes, 0, static_cast<int64_t>(notes.size()), row.length);
    EXPECT_EQ(notes.substr(static_cast<size_t>(end)), row.rest) << testing::visible(notes);
  }
}

TEST_P(TokenizeBlockTest, ListsComeFromTheBlockStorageWhenGiven) {
  BlockStorage storage;
  const std::string block = "EK1 c d r e EKOF";
  const std::optional<TokenizedBlock> tokenized = tokenize(block, 3, &storage);
  ASSERT_TRUE(tokenized.has_value());
  EXPECT_EQ(testing::dumpTokens(tokenized->tokens), "c/8 d/8 r/8 e/8");
  EXPECT_EQ(tokenized->tokens.storage(), &storage);
  EXPECT_GT(storage.capacity(), 0u);
}

// The product's entry point uses one of the readers tested above.
TEST(TokenizeBlockEntryTest, UsesTheLastOfTheAvailableReaders) {
  const std::string block = "EK1 c <d r8 e+ EKOF";
  const std::optional<TokenizedBlock> product = tokenizeBlock(block, 3);
  const std::optional<TokenizedBlock> fastest =
      tokenizeBlockWith(availableTextReaders().back(), block, 3);
  ASSERT_TRUE(product.has_value() && fastest.has_value());
  EXPECT_EQ(testing::dumpTokens(product->tokens), testing::dumpTokens(fastest->tokens));
  EXPECT_EQ(testing::dumpTokens(product->tokens), "c/8 d/7 r8/7 e+/7");
}

}  // namespace
}  // namespace quilvane
