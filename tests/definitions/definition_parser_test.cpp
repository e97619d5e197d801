#include "definitions/definition_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "support/text_dump.h"

namespace quilvane {
namespace {

// The seven fields of a slot as "{8}{16}{v12}{v6}{}{}{}".
std::string dumpSlot(const DefinitionTable& table, int number) {
  std::string dump;
  for (int index = 0; index < EchoDefinition::kFieldCount; ++index) {
    dump += "{" + testing::visible(table.slot(number).field(index)) + "}";
  }
  return dump;
}

constexpr const char* kEmptySlot = "{}{}{}{}{}{}{}";

struct DefinitionCase {
  std::string input;
  int slot;
  const char* fields;
};

TEST(DefinitionParserTest, StoresEachDefinitionAndTurnsItIntoAComment) {
  const DefinitionCase cases[] = {
      {"@EK1 = { 8 16 v12 v6 @3 @4 2 }", 1, "{8}{16}{v12}{v6}{@3}{@4}{2}"},
      {"@EK2 = {8 16 v12 v6}", 2, "{8}{16}{v12}{v6}{}{}{}"},
      {"@EK 3 = { 4 8 v15 v5 }", 3, "{4}{8}{v15}{v5}{}{}{}"},        // number text " 3"
      {"@EK  4 = { 4 8 v15 v5 }", 0, "{4}{8}{v15}{v5}{}{}{}"},       // number text " "
      {"@EK127 = {8 8 v10 v4 @1 @1}", 127, "{8}{8}{v10}{v4}{@1}{@1}{}"},
      {"@EK5 = { 8 16 v12 v6 @3 @4 2 9 }", 5, "{8}{16}{v12}{v6}{@3}{@4}{2}"},  // eighth field ignored
      {"@EK1 = { 8  16 }", 1, "{8}{16}{}{}{}{}{}"},
      {"@EKx = {8 16 v12 v6}", 0, "{8}{16}{v12}{v6}{}{}{}"},
      {"@EK = {8 16 v12 v6}", 0, "{8}{16}{v12}{v6}{}{}{}"},
      {"@EK1 = {}", 1, kEmptySlot},
      {"@EK6 = { 8\t16 v12 }", 6, "{8\\t16}{v12}{}{}{}{}{}"},      // a tab separates nothing
      {"@EK1 = {8 | 16 | v12}", 1, "{8}{|}{16}{|}{v12}{}{}"},
      {"@EK1x = {8 16}", 1, "{8}{16}{}{}{}{}{}"},
      {"@EK1\r\n = {8 16}", 1, "{8}{16}{}{}{}{}{}"},                // line end inside the number text
      {"; @EK2 = {8 8 v9 v3}", 2, "{8}{8}{v9}{v3}{}{}{}"},          // inside a comment
      {"@EK3 =\n{ 8 16 }", 3, "{8}{16}{}{}{}{}{}"},                 // the brace on the next line
  };
  for (const auto& row : cases) {
    std::string text = row.input;
    DefinitionTable table;
    EXPECT_TRUE(parseDefinitions(text, table)) << testing::visible(row.input);
    EXPECT_EQ(dumpSlot(table, row.slot), row.fields) << testing::visible(row.input);

    std::string expected = row.input;
    expected.replace(expected.find("@EK"), 3, ";;;");
    EXPECT_EQ(text, expected);
  }
}

TEST(DefinitionParserTest, ALineEndDoesNotEndAField) {
  std::string text = "@EK1 = { 8 16 v12 v6\nEK1 c d e EKOF\n";
  DefinitionTable table;
  ASSERT_TRUE(parseDefinitions(text, table));
  EXPECT_EQ(dumpSlot(table, 1), "{8}{16}{v12}{v6\\nEK1}{c}{d}{e}");
  EXPECT_EQ(text, ";;;1 = { 8 16 v12 v6\nEK1 c d e EKOF\n");  // the block stays to be expanded
}

TEST(DefinitionParserTest, NoSpaceAfterTheNumberReachesALaterBrace) {
  std::string text = "@EK5={8 16 v12 v6}\n@EK6 = { 4 8 v10 v5 }\n";
  DefinitionTable table;
  ASSERT_TRUE(parseDefinitions(text, table));
  EXPECT_EQ(dumpSlot(table, 5), "{4}{8}{v10}{v5}{}{}{}");
  EXPECT_EQ(dumpSlot(table, 6), "{4}{8}{v10}{v5}{}{}{}");
  EXPECT_EQ(text, ";;;5={8 16 v12 v6}\n;;;6 = { 4 8 v10 v5 }\n");
}

TEST(DefinitionParserTest, TheLaterOfTwoDefinitionsWins) {
  std::string text = "@EK1 = { 8 16 v12 v6 @3 @4 2 }\n@EK1 = { 4 }\n@EK2 = {8}\n@EK2 = {}\n";
  DefinitionTable table;
  ASSERT_TRUE(parseDefinitions(text, table));
  EXPECT_EQ(dumpSlot(table, 1), "{4}{}{}{}{}{}{}");
  EXPECT_EQ(dumpSlot(table, 2), kEmptySlot);
}

TEST(DefinitionParserTest, FieldsKeepAKeywordThatIsLaterTurnedIntoAComment) {
  // The first definition's fields take in the second one's keyword, read
  // before that keyword becomes ";;;".
  std::string text = "@EK1 = { 8 @EK2 = {4 8} }";
  DefinitionTable table;
  ASSERT_TRUE(parseDefinitions(text, table));
  EXPECT_EQ(dumpSlot(table, 1), "{8}{@EK2}{=}{{4}{8}{}{}");
  EXPECT_EQ(dumpSlot(table, 2), "{4}{8}{}{}{}{}{}");
  EXPECT_EQ(text, ";;;1 = { 8 ;;;2 = {4 8} }");
}

TEST(DefinitionParserTest, NumbersOutsideTheTableChangeNoSlot) {
  for (const char* input : {"@EK128 = {8 16}", "@EK-1 = {8 16}", "@EK99999999999 = {8 16}",
                            "@EK-99999999999 = {8 16}"}) {
    std::string text = input;
    DefinitionTable table;
    EXPECT_TRUE(parseDefinitions(text, table)) << input;
    EXPECT_EQ(text.substr(0, 3), ";;;") << input;
    for (int number : {0, 1, 127}) EXPECT_EQ(dumpSlot(table, number), kEmptySlot) << input;
  }
}

TEST(DefinitionParserTest, DefinitionsCutShortByTheEndOfTheText) {
  const DefinitionCase cases[] = {
      // Ends before its "{": no slot changes.
      {"@EK", 0, kEmptySlot},
      {"@EK1", 1, kEmptySlot},
      {"@EK1 ", 1, kEmptySlot},
      {"@EK1 = ", 1, kEmptySlot},
      // Ends inside the field list: stored as if "}" followed.
      {"@EK1 = {", 1, kEmptySlot},
      {"@EK1 = { 8 16", 1, "{8}{16}{}{}{}{}{}"},
      {"@EK1 = { 8 16 ", 1, "{8}{16}{}{}{}{}{}"},
      // Ends with its "}": complete.
      {"@EK1 = { 8 16 v12 v6 @1 @2 3 }", 1, "{8}{16}{v12}{v6}{@1}{@2}{3}"},
  };
  for (const auto& row : cases) {
    std::string text = row.input;
    DefinitionTable table;
    EXPECT_TRUE(parseDefinitions(text, table)) << row.input;
    EXPECT_EQ(dumpSlot(table, row.slot), row.fields) << row.input;
    EXPECT_EQ(text.substr(0, 3), ";;;");
  }
  // A later definition still fills a slot that a cut-short one would have named.
  std::string text = "@EK2 = { 4 }\n@EK2 = ";
  DefinitionTable table;
  ASSERT_TRUE(parseDefinitions(text, table));
  EXPECT_EQ(dumpSlot(table, 2), "{4}{}{}{}{}{}{}");
}

TEST(DefinitionParserTest, TextsWithoutTheKeyword) {
  for (const char* input : {"", "@ek1 = {8 16}", "@Ek1 = {8 16}", "EK1 c d EKOF", "@E", "@"}) {
    std::string text = input;
    DefinitionTable table;
    EXPECT_FALSE(parseDefinitions(text, table)) << input;
    EXPECT_EQ(text, input);
    EXPECT_EQ(dumpSlot(table, 1), kEmptySlot);
  }
}

TEST(DefinitionParserTest, ManyDefinitionsSharingOneFarBrace) {
  // Every number text runs to the first space, and every brace search to the
  // same far "{": all of them read the same fields.
  std::string text;
  for (int number = 0; number < 100; ++number) text += "@EK" + std::to_string(number) + " ";
  text += "= { 8 16 v12 }";
  DefinitionTable table;
  ASSERT_TRUE(parseDefinitions(text, table));
  for (int number : {0, 42, 99}) EXPECT_EQ(dumpSlot(table, number), "{8}{16}{v12}{}{}{}{}");
  EXPECT_EQ(text.find("@EK"), std::string::npos);
}

}  // namespace
}  // namespace quilvane
