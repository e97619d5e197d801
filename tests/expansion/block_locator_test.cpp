#include "expansion/block_locator.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "definitions/definition_parser.h"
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
    const std::optional<int64_t> found = findEchoBlock(row.text, row.from);
    EXPECT_EQ(found.value_or(-1), row.found) << testing::visible(row.text) << " from " << row.from;
  }
}

// The copying search finds what the plain search finds from position 0, at
// every place around its 16-byte steps, and the bytes before the opening
// (all of them when there is none) reach the copy unchanged.
TEST(CopyUntilEchoBlockTest, FindsWhatTheSearchFindsAndCopiesTheBytesBefore) {
  std::mt19937 random(20261215);
  const std::string alphabet = "EEKK190 c\nO";
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const size_t length = random() % 60;
    for (size_t index = 0; index < length; ++index) text += alphabet[random() % alphabet.size()];
    std::string copy(text.size(), '#');
    const std::optional<int64_t> found = copyUntilEchoBlock(text, copy.data());
    ASSERT_EQ(found, findEchoBlock(text, 0)) << testing::visible(text);
    const size_t copied = found ? static_cast<size_t>(*found) : text.size();
    ASSERT_EQ(copy.substr(0, copied), text.substr(0, copied)) << testing::visible(text);
  }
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
  for (const auto& row : cases) {
    const std::optional<BlockHeader> header = readBlockHeader(row.text, 0, table);
    ASSERT_TRUE(header.has_value()) << testing::visible(row.text);
    EXPECT_EQ(header->blockStart, 0);
    EXPECT_EQ(header->definitionNumber, row.definitionNumber) << testing::visible(row.text);
    EXPECT_EQ(header->headerEnd, row.headerEnd) << testing::visible(row.text);
  }
}

TEST(ReadBlockHeaderTest, ANumberTextWithoutASpaceCannotBeCompleted) {
  DefinitionTable table;
  for (const char* text : {"EK1", "EK1c", "EK12\nc\td"}) {
    EXPECT_FALSE(readBlockHeader(text, 0, table).has_value()) << testing::visible(text);
  }
  EXPECT_FALSE(readBlockHeader("o4 EK1", 3, table).has_value());
}

// Reads the header of `block` with the table that `definitions` fill; the
// header views the fixture's table.
class HeaderFromDefinitions {
 public:
  BlockHeader read(const std::string& definitions, const std::string& block) {
    std::string text = definitions;
    table_ = DefinitionTable();
    parseDefinitions(text, table_);
    return readBlockHeader(block, 0, table_).value();
  }

 private:
  DefinitionTable table_;
};

TEST(ReadBlockHeaderTest, TakesTheWorkingValuesFromTheDefinition) {
  HeaderFromDefinitions fixture;
  const BlockHeader header = fixture.read("@EK3 = { 8 16 v12 v6 @1 @2 2 }", "EK3 c");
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
    const BlockHeader header = fixture.read(row.definition, "EK1 c");
    EXPECT_EQ(header.echomode, row.echomode) << row.definition;
    EXPECT_EQ(header.length2Value, row.length2Value) << row.definition;
  }
}

TEST(ReadBlockHeaderTest, UnfilledAndOutOfRangeSlotsGiveTheEmptyDefinition) {
  HeaderFromDefinitions fixture;
  for (const char* block : {"EK2 c", "EK128 c", "EK99999999999 c"}) {
    const BlockHeader header = fixture.read("@EK1 = { 8 16 v12 v6 @1 @2 3 }", block);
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
