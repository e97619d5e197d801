#include "expansion/echo_renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

#include "expansion/block_tokenizer.h"

#include "support/random_block.h"
#include "support/text_dump.h"

namespace quilvane {
namespace {

// A definition's fields and what is prepared from them, which views them.
class TestDefinition {
 public:
  explicit TestDefinition(EchoDefinition fields) : fields_(std::move(fields)), prepared_(fields_) {}
  operator const PreparedDefinition&() const { return prepared_; }
  const PreparedDefinition& prepared() const { return prepared_; }

 private:
  EchoDefinition fields_;
  PreparedDefinition prepared_;
};

// The definition of the worked examples, 8 16 v12 v6 @1 @2, in a style.
TestDefinition definitionWith(int32_t echomode, std::string_view timebre2 = "@2",
                              std::string_view length2 = "16", std::string_view timbre = "@1") {
  EchoDefinition fields;
  fields.length = "8";
  fields.length2 = length2;
  fields.notevol = "v12";
  fields.echovol = "v6";
  fields.timbre = timbre;
  fields.timebre2 = timebre2;
  fields.echomode = std::to_string(echomode);
  return TestDefinition(std::move(fields));
}

// The rendering of `tokens` as a text, written into room of the measured
// length and the slack, followed by guard bytes: the writer keeps to exactly
// that room and writes the measured length.
std::string renderedText(const TokenList& tokens, const PreparedDefinition& definition) {
  const int64_t length = renderedLength(tokens, definition);
  const std::string guard(16, '#');
  std::string room(static_cast<size_t>(length) + kRenderingSlack, '\0');
  room += guard;
  const int64_t written = renderEchoSequence(tokens, definition, room.data());
  EXPECT_EQ(written, length) << " in style " << definition.echomode;
  EXPECT_EQ(room.substr(static_cast<size_t>(length) + kRenderingSlack), guard)
      << " in style " << definition.echomode;
  return room.substr(0, static_cast<size_t>(length));
}

std::string render(const char* tokens, const PreparedDefinition& definition) {
  return renderedText(testing::tokensFrom(tokens), definition);
}

struct RenderCase {
  const char* tokens;
  int32_t echomode;
  const char* rendered;
};

TEST(RenderEchoSequenceTest, TheThreeEchoStyles) {
  const RenderCase cases[] = {
      // c d > e r f
      {"c/8 d/8 e/9 r/9 f/9", 1, "v12@1c8v6@2c16v12@1d8v6@2c16>v12@1e8<v6@2d16 r >v12@1f8v6@2e16"},
      {"c/8 d/8 e/9 r/9 f/9", 2,
       "v12@1c8v6@2c32c32v12@1d8v6@2c32d32>v12@1e8<v6@2d32>e32< r >v12@1f8v6@2e32f32"},
      {"c/8 d/8 e/9 r/9 f/9", 3, "v12@1c8@2v6<c16>v12@1d8@2v6<d16>>v12@1e8@2v6<e16> r v12@1f8@2v6<f16>"},
      // c < d e: an echo above its main note
      {"c/8 d/7 e/7", 1, "v12@1c8v6@2c16<v12@1d8>v6@2c16<v12@1e8v6@2d16"},
      {"c/8 d/7 e/7", 2, "v12@1c8v6@2c32c32<v12@1d8>v6@2c32<d32><v12@1e8v6@2d32e32"},
      {"c/8 d/7 e/7", 3, "v12@1c8@2v6<c16><v12@1d8@2v6<d16>v12@1e8@2v6<e16>"},
      // c > > d: two steps
      {"c/8 d/10", 2, "v12@1c8v6@2c32c32>>v12@1d8<<v6@2c32>>d32<<"},
      {"c/8 d/10", 3, "v12@1c8@2v6<c16>>>v12@1d8@2v6<d16>"},
      // r c+ d-: a leading non-note and accidentals
      {"r/8 c+/8 d-/8", 1, " r v12@1c+8v6@2c+16v12@1d-8v6@2c+16"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(render(row.tokens, definitionWith(row.echomode)), row.rendered)
        << row.tokens << " in style " << row.echomode;
  }
}

TEST(RenderEchoSequenceTest, EqualTimbresAreNotWritten) {
  const RenderCase cases[] = {
      {"c/8 d/8 e/9 r/9 f/9", 1, "v12c8v6c16v12d8v6c16>v12e8<v6d16 r >v12f8v6e16"},
      {"c/8 d/8 e/9 r/9 f/9", 2, "v12c8v6c32c32v12d8v6c32d32>v12e8<v6d32>e32< r >v12f8v6e32f32"},
      {"c/8 d/8 e/9 r/9 f/9", 3, "v12c8v6<c16>v12d8v6<d16>>v12e8v6<e16> r v12f8v6<f16>"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(render(row.tokens, definitionWith(row.echomode, "@1")), row.rendered)
        << "style " << row.echomode;
  }
  EXPECT_EQ(render("c/8", definitionWith(1, "", "16", "")), "v12c8v6c16");
}

TEST(RenderEchoSequenceTest, OctaveStepsAndNonNoteEntries) {
  const RenderCase cases[] = {
      {"c/7", 1, "<v12@1c8v6@2c16"},                                  // first note below 8
      {"c/8 r/8 l16/8 d/8", 1, "v12@1c8v6@2c16 r  l16 v12@1d8v6@2c16"},  // two spaces between
      {"c/8 d/8", 1, "v12@1c8v6@2c16v12@1d8v6@2c16"},                // steps after the last note leave no trace
      {"c/-1", 1, "<<<<<<<<<v12@1c8v6@2c16"},
      {"r/8 l8/8", 1, " r  l8 "},                                     // no note at all
      {"", 1, ""},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(render(row.tokens, definitionWith(row.echomode)), row.rendered) << row.tokens;
  }
}

TEST(RenderEchoSequenceTest, EveryOtherEchoModeIsStyleOne) {
  const std::string styleOne = render("c/8 d/9", definitionWith(1));
  for (int32_t echomode : {0, 4, 5, -1, -3, 2147483647}) {
    EXPECT_EQ(render("c/8 d/9", definitionWith(echomode)), styleOne) << echomode;
  }
}

TEST(RenderEchoSequenceTest, SecondLengthTexts) {
  struct Case {
    std::string_view length2;
    int32_t length2Value;
    int32_t echomode;
    const char* rendered;
  };
  const Case cases[] = {
      {"8.", 8, 1, "v12@1c8v6@2c8."},
      {"8.", 8, 3, "v12@1c8@2v6<c8.>"},
      {"8.", 8, 2, "v12@1c8v6@2c16c16"},
      {"", 0, 1, "v12@1c8v6@2c"},
      {"", 0, 3, "v12@1c8@2v6<c>"},
      {"", 0, 2, "v12@1c8v6@2c0c0"},
      {"-4", -4, 2, "v12@1c8v6@2c-8c-8"},
      {"500", 500, 2, "v12@1c8v6@2c1000c1000"},
      {"2147483647", 2147483647, 2, "v12@1c8v6@2c4294967294c4294967294"},
      {"-2147483648", -2147483647 - 1, 2, "v12@1c8v6@2c-4294967296c-4294967296"},
  };
  for (const auto& row : cases) {
    const TestDefinition definition = definitionWith(row.echomode, "@2", row.length2);
    EXPECT_EQ(definition.prepared().length2Value, row.length2Value) << row.length2;
    EXPECT_EQ(render("c/8", definition), row.rendered) << row.length2 << " in style " << row.echomode;
  }
}

TEST(RenderEchoSequenceTest, StyleThreeNeverReadsTheEchoEntry) {
  // The echo entry of "c" takes the level of the rest before it, which
  // differs here; style 3 echoes the main note and reads none of it.
  const TokenList first = testing::tokensFrom("d/8 r/3 c/8 e/9");
  const TokenList second = testing::tokensFrom("d/8 r/12 c/8 e/9");
  const TestDefinition styleThree = definitionWith(3);
  EXPECT_EQ(renderedText(first, styleThree), renderedText(second, styleThree));
  const TestDefinition styleOne = definitionWith(1);
  EXPECT_NE(renderedText(first, styleOne), renderedText(second, styleOne));
}

TEST(RenderEchoSequenceTest, MeasuresLongRenderingsWithoutMakingThem) {
  // A hundred notes with a 10 MB length field: 1 GB, measured, never written.
  const std::string longLength(10 * 1000 * 1000, '8');
  EchoDefinition fields;
  fields.length = longLength;
  fields.length2 = "16";
  fields.notevol = "v12";
  fields.echovol = "v6";
  fields.timbre = "@1";
  fields.timebre2 = "@2";
  const PreparedDefinition definition(fields);
  std::string notes;
  for (int note = 0; note < 100; ++note) notes += "c/8 ";
  notes.pop_back();
  // v12 @1 c, the length, v6 @2 c 16
  EXPECT_EQ(renderedLength(testing::tokensFrom(notes), definition), 100 * (3 + 2 + 1 + 10 * 1000 * 1000 + 2 + 2 + 1 + 2));
}

TEST(RenderEchoSequenceTest, TheBoundIsNeverBelowTheRendering) {
  // Blocks full of octave steps, both ways, where the bound is tightest: a
  // style 2 echo crosses every step three times.
  const std::string alphabet = "<<<>>> ccd+r4o5";
  std::mt19937 random(151226);
  for (int round = 0; round < 5000; ++round) {
    const std::string block = testing::randomBlock(random, alphabet, 40);
    const std::optional<TokenizedBlock> tokenized = tokenizeBlock(block, 3);
    ASSERT_TRUE(tokenized.has_value());
    for (const int32_t echomode : {1, 2, 3}) {
      for (const std::string_view timebre2 : {"@2", "@1"}) {
        const TestDefinition definition = definitionWith(echomode, timebre2);
        const int64_t bound = renderedLengthBound(static_cast<int64_t>(tokenized->tokens.size()),
                                                  tokenized->blockEnd - 3, definition);
        ASSERT_GE(bound, renderedLength(tokenized->tokens, definition)) << block << " in style " << echomode;
      }
    }
  }
}

TEST(RenderEchoSequenceTest, TheTimbreGoesInFrontOnlyWhenBothAreEqual) {
  EXPECT_EQ(definitionWith(1, "@2").prepared().timbrePiece(), "");
  EXPECT_EQ(definitionWith(1, "@1").prepared().timbrePiece(), "@1");
  EXPECT_EQ(definitionWith(1, "", "16", "").prepared().timbrePiece(), "");
}

TEST(RenderEchoSequenceTest, TheBoundSaturates) {
  const TestDefinition definition = definitionWith(2);
  EXPECT_EQ(renderedLengthBound(INT64_MAX / 2, 1, definition), INT64_MAX);
  EXPECT_EQ(renderedLengthBound(1, INT64_MAX / 2, definition), INT64_MAX);
  EXPECT_EQ(renderedLengthBound(0, 0, definition), 0);
}

}  // namespace
}  // namespace quilvane
