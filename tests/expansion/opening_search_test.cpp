#include "expansion/opening_search.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

#include "expansion/byte_text.h"
#include "support/text_dump.h"
#include "support/text_reader_names.h"

namespace quilvane {

namespace {

// Every test runs once with each of the search's readers.
class OpeningSearchTest : public ::testing::TestWithParam<TextReader> {
 protected:
  // The search's result, -1 for none, after checking that it copied every
  // byte it passed.
  int64_t search(const std::string& text) {
    std::string copy(text.size() + ByteText::kScratchAfterEnd, '\0');
    const std::optional<int64_t> found = copyUntilOpeningWith(GetParam(), text, copy.data());
    const size_t passed = found ? static_cast<size_t>(*found) : text.size();
    EXPECT_EQ(copy.substr(0, passed), text.substr(0, passed)) << testing::visible(text);
    return found ? *found : -1;
  }
};

INSTANTIATE_TEST_SUITE_P(EachReader, OpeningSearchTest,
                         ::testing::ValuesIn(availableTextReaders()),
                         [](const ::testing::TestParamInfo<TextReader>& reader) {
                           return std::string(textReaderName(reader.param));
                         });

TEST_P(OpeningSearchTest, FindsTheFirstOpening) {
  const std::string sixteen(16, 'x');
  struct Row {
    std::string text;
    int64_t found;  // -1 for none
  };
  const Row rows[] = {
      {"", -1},
      {"EK1", 0},
      {"o4 EK1 c EKOF", 3},
      {"EK0 EKOF EK: ek1 EK", -1},          // no digit 1 to 9 after "EK"
      {"EEK9", 1},
      {"EK0 EK2", 4},
      {sixteen + "EK1", 16},                // in the bytes after the last 16
      {sixteen.substr(1) + "EK1", 15},      // across two sets of 16 bytes
      {sixteen.substr(2) + "EK1" + sixteen, 14},
      {sixteen + sixteen + "E", -1},        // an "E" at the very end
      {sixteen + "EK", -1},
      {sixteen + sixteen.substr(2) + "EK5" + sixteen, 30},
      {"EK0" + sixteen + "E" + sixteen + "EK7", 36},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(search(row.text), row.found) << testing::visible(row.text);
  }
}

TEST_P(OpeningSearchTest, AgreesWithTheRuleOnRandomText) {
  const std::string alphabet = "EK019 c";
  std::mt19937 random(20261217);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    const size_t length = random() % 80;
    for (size_t index = 0; index < length; ++index) text += alphabet[random() % alphabet.size()];
    int64_t expected = -1;
    for (size_t at = 0; at + 2 < text.size() && expected < 0; ++at) {
      if (text[at] == 'E' && text[at + 1] == 'K' && text[at + 2] >= '1' && text[at + 2] <= '9') {
        expected = static_cast<int64_t>(at);
      }
    }
    ASSERT_EQ(search(text), expected) << testing::visible(text);
  }
}

// The product's entry point uses one of the readers tested above.
TEST(OpeningSearchEntryTest, UsesTheLastOfTheAvailableReaders) {
  const std::string text = "c d e f g a b > c d e f EK3 c EKOF";
  std::string copy(text.size() + ByteText::kScratchAfterEnd, '\0');
  std::string fastest = copy;
  EXPECT_EQ(copyUntilOpening(text, copy.data()), 24);
  EXPECT_EQ(copyUntilOpeningWith(availableTextReaders().back(), text, fastest.data()), 24);
}

}  // namespace
}  // namespace quilvane
