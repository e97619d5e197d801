#include "expansion/block_locator.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "definitions/definition_parser.h"
#include "expansion/source_buffer.h"
#include "support/text_dump.h"

namespace quilvane {
namespace {

TEST(FindEchoBlockTest, FindsTheFirstOpeningAtOrAfterThePosition) {
  struct Case {
    std::string text;
    int64_t from;
    int64_t found;  // -1 for none
  };
  const Case cases[] = {
      {"EK1 c d EKOF", 0, 0},
      {"o4 EK1 c EKOF", 0, 3},
      {"EK0 c d EKOF", 0, -1},       // "0" opens no block
      {"EK10 c d EKOF", 0, 0},
      {"c d EKOF", 0, -1},           // a closing without a block
      {"; EK2 c EKOF", 0, 2},        // comments are searched like any text
      {"EEK9", 0, 1},
      {"ek1 Ek1 eK1 EK:", 0, -1},
      {"EK", 0, -1},
      {"EK1", 0, 0},                 // three bytes are enough to open
      {"EK1 c EKOF EK2 d EKOF", 1, 11},
      {"EK1 c EKOF", 1, -1},
      {"", 0, -1},
  };
  for (const auto& row : cases) {
    SourceBuffer buffer(row.text);
    const std::optional<int64_t> found = findEchoBlock(buffer, row.from);
    EXPECT_EQ(found.value_or(-1), row.found) << testing::visible(row.text) << " from " << row.from;
    // The search passes over the bytes before the opening and changes none.
    EXPECT_EQ(buffer.passedLength(), found.value_or(static_cast<int64_t>(row.text.size())))
        << testing::visible(row.text);
    EXPECT_EQ(buffer.takeText(), row.text);
  }
}

// The first position at or after `from` where an opening starts, read
// literally.
int64_t firstOpening(const std::string& text, size_t from) {
  for (size_t position = from; position + 2 < text.size(); ++position) {
    if (text[position] == 'E' && text[position + 1] == 'K' && text[position + 2] >= '1' &&
        text[position + 2] <= '9') {
      return static_cast<int64_t>(position);
    }
  }
  return -1;
}

// At every place around the search's 16-byte steps, it finds the first
// opening and passes exactly the bytes before it, unchanged.
TEST(FindEchoBlockTest, FindsTheFirstOpeningOnRandomTexts) {
  std::mt19937 random(20261215);
  const std::string alphabet = "EEKK190 c\nO";
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const size_t length = random() % 60;
    for (size_t index = 0; index < length; ++index) text += alphabet[random() % alphabet.size()];
    const size_t from = random() % 4;
    SourceBuffer buffer(text);
    const std::optional<int64_t> found = findEchoBlock(buffer, static_cast<int64_t>(from));
    ASSERT_EQ(found.value_or(-1), firstOpening(text, from)) << testing::visible(text);
    ASSERT_EQ(buffer.passedLength(), found.value_or(static_cast<int64_t>(text.size())))
        << testing::visible(text);
    ASSERT_EQ(buffer.takeText(), text) << testing::visible(text);
  }
}

// The bytes the search reads past are what the zero-opening check reads
// after the loop ("EK0" among them is no block).
TEST(FindEchoBlockTest, TellsWhichFileBytesItPasses) {
  const std::string text = "EK0 c EK0EK1 EK0";
  SourceBuffer buffer(text);
  FileRange passed{-1, -1};
  EXPECT_EQ(findEchoBlock(buffer, 0, &passed).value_or(-1), 9);
  EXPECT_EQ(passed.start, 0);
  EXPECT_EQ(passed.length, 9);
  // From the opening on, to the end of the text: the rest is passed whole.
  buffer.passRest(3);
  EXPECT_FALSE(findEchoBlock(buffer, 12, &passed).has_value());
  EXPECT_EQ(passed.start, 12);
  EXPECT_EQ(passed.length, 4);
}

struct HeaderCase {
  std::string text;
  int32_t definitionNumber;
  int64_t headerEnd;
};

TEST(ReadBlockHeaderTest, TheNumberTextRunsToTheFirstSpace) {
  const HeaderCase cases[] = {
      {"EK1 c d", 1, 3},
      {"EK12 c d", 12, 4},
      {"EK1x c d", 1, 4},
      {"EK1\nc d", 1, 5},        // the line feed and "c" belong to the number text
      {"EK1  c d", 1, 3},        // the first of two spaces ends it
      {"EK7\t5 c", 7, 5},
      {"EK99999999999 c", 2147483647, 13},
      {"EK123 c", 123, 5},       // up to three digits are read at once,
      {"EK1234 c", 1234, 6},     // more the long way,
      {"EK12+ c", 12, 5},        // as is any other byte before the space
      {"EK012 c", 12, 5},
  };
  DefinitionTable table;
  PreparedDefinitions definitions(table);
  for (const auto& row : cases) {
    const std::optional<BlockHeader> header = readBlockHeader(row.text, 0, definitions);
    ASSERT_TRUE(header.has_value()) << testing::visible(row.text);
    EXPECT_EQ(header->blockStart, 0);
    EXPECT_EQ(header->definitionNumber, row.definitionNumber) << testing::visible(row.text);
    EXPECT_EQ(header->headerEnd, row.headerEnd) << testing::visible(row.text);
  }
}

TEST(ReadBlockHeaderTest, ANumberTextWithoutASpaceCannotBeCompleted) {
  DefinitionTable table;
  PreparedDefinitions definitions(table);
  for (const char* text : {"EK1", "EK1c", "EK12\nc\td"}) {
    EXPECT_FALSE(readBlockHeader(text, 0, definitions).has_value()) << testing::visible(text);
  }
  EXPECT_FALSE(readBlockHeader("o4 EK1", 3, definitions).has_value());
}

// Reads the header of `block` with the table that `definitions` fill, and
// gives its definition; it views the fixture's table.
class HeaderFromDefinitions {
 public:
  const PreparedDefinition& read(const std::string& definitions, const std::string& block) {
    std::string text = definitions;
    table_ = DefinitionTable();
    parseDefinitions(text, table_);
    prepared_.emplace(table_);
    return *readBlockHeader(block, 0, *prepared_).value().definition;
  }

 private:
  DefinitionTable table_;
  std::optional<PreparedDefinitions> prepared_;
};

TEST(ReadBlockHeaderTest, TakesTheWorkingValuesFromTheDefinition) {
  HeaderFromDefinitions fixture;
  const PreparedDefinition& header = fixture.read("@EK3 = { 8 16 v12 v6 @1 @2 2 }", "EK3 c");
  EXPECT_EQ(header.length, "8");
  EXPECT_EQ(header.length2, "16");
  EXPECT_EQ(header.notevol, "v12");
  EXPECT_EQ(header.echovol, "v6");
  EXPECT_EQ(header.timbre, "@1");
  EXPECT_EQ(header.timebre2, "@2");
  EXPECT_EQ(header.echomode, 2);
  EXPECT_EQ(header.length2Value, 16);
}

TEST(ReadBlockHeaderTest, EchoModeAndSecondLengthValues) {
  struct Case {
    const char* definition;
    int32_t echomode;
    int32_t length2Value;
  };
  const Case cases[] = {
      {"@EK1 = { 8 16 v12 v6 @1 @2 }", 1, 16},
      {"@EK1 = { 8 8 v12 v6 @1 @2 2 }", 2, 8},
      {"@EK1 = { 8 16. v12 v6 @1 @2 3 }", 3, 16},
      {"@EK1 = { 8 x v12 v6 @1 @2 0 }", 0, 0},
      {"@EK1 = { 8 -4 v12 v6 @1 @2 x }", 0, -4},
      {"@EK1 = { 8 99999999999 v12 v6 @1 @2 -99999999999 }", -2147483647 - 1, 2147483647},
      {"@EK1 = { 8 }", 1, 0},
  };
  HeaderFromDefinitions fixture;
  for (const auto& row : cases) {
    const PreparedDefinition& header = fixture.read(row.definition, "EK1 c");
    EXPECT_EQ(header.echomode, row.echomode) << row.definition;
    EXPECT_EQ(header.length2Value, row.length2Value) << row.definition;
  }
}

TEST(ReadBlockHeaderTest, UnfilledAndOutOfRangeSlotsGiveTheEmptyDefinition) {
  HeaderFromDefinitions fixture;
  for (const char* block : {"EK2 c", "EK128 c", "EK99999999999 c"}) {
    const PreparedDefinition& header = fixture.read("@EK1 = { 8 16 v12 v6 @1 @2 3 }", block);
    for (std::string_view text : {header.length, header.length2, header.notevol, header.echovol,
                                  header.timbre, header.timebre2}) {
      EXPECT_EQ(text, "") << block;
    }
    EXPECT_EQ(header.echomode, 1) << block;
    EXPECT_EQ(header.length2Value, 0) << block;
  }
}

}  // namespace
}  // namespace quilvane
