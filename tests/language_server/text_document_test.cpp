// Positions in both encodings on lines of accented and Japanese text,
// emoji and every line end the protocol knows, and edits made through them.
#include "language_server/text_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quilvane {
namespace {

// "é" is 2 bytes and 1 UTF-16 unit, "日" 3 bytes and 1 unit, "🎵" 4 bytes
// and 2 units (a surrogate pair).
const std::string kText =
    "A é c\r\n"         // line 0: bytes 0-5, CR LF at 6-7
    "B 日本 EK1 c\n"    // line 1: bytes 8-21, LF at 22
    "🎵x\r"             // line 2: bytes 23-27, a CR alone at 28
    "C d";              // line 3: bytes 29-31

struct PositionCase {
  const char* what;
  int64_t offset;
  DocumentPosition utf16;
  DocumentPosition utf8;
};

const std::vector<PositionCase> kPositions = {
    {"start of the text", 0, {0, 0}, {0, 0}},
    {"after an accented letter", 4, {0, 3}, {0, 4}},
    {"at the CR of a CR LF", 6, {0, 5}, {0, 6}},
    {"at the LF of a CR LF: still the end of line 0", 7, {0, 5}, {0, 6}},
    {"start of the line after CR LF", 8, {1, 0}, {1, 0}},
    {"after two Japanese characters", 16, {1, 4}, {1, 8}},
    {"the EK after them", 17, {1, 5}, {1, 9}},
    {"start of a line that begins with an emoji", 23, {2, 0}, {2, 0}},
    {"after the emoji", 27, {2, 2}, {2, 4}},
    {"at a CR alone", 28, {2, 3}, {2, 5}},
    {"after a CR alone: a new line", 29, {3, 0}, {3, 0}},
    {"end of the text", 32, {3, 3}, {3, 3}},
    {"inside the emoji: its start", 25, {2, 0}, {2, 0}},
};

TEST(TextDocumentTest, PositionsOfOffsetsInBothEncodings) {
  const TextDocument document(kText);
  ASSERT_EQ(document.text().size(), 32u);
  EXPECT_EQ(document.lineCount(), 4);
  for (const PositionCase& row : kPositions) {
    EXPECT_EQ(document.positionOf(row.offset, PositionEncoding::utf16), row.utf16) << row.what;
    EXPECT_EQ(document.positionOf(row.offset, PositionEncoding::utf8), row.utf8) << row.what;
    // Back from the position: the offset, but for places inside a line end
    // or a character, which stand at its start.
    const bool inside = row.offset == 7 || row.offset == 25;
    if (!inside) {
      EXPECT_EQ(document.offsetOf(row.utf16, PositionEncoding::utf16), row.offset) << row.what;
      EXPECT_EQ(document.offsetOf(row.utf8, PositionEncoding::utf8), row.offset) << row.what;
    }
  }
}

TEST(TextDocumentTest, PositionsThatAreOffTheTextAsTheProtocolReadsThem) {
  const TextDocument document(kText);
  struct Case {
    const char* what;
    DocumentPosition position;
    PositionEncoding encoding;
    int64_t offset;
  };
  const std::vector<Case> cases = {
      {"past the end of a CR LF line: before its CR", {0, 99}, PositionEncoding::utf16, 6},
      {"past the end of a CR line: before its CR", {2, 99}, PositionEncoding::utf8, 28},
      {"a line past the last: the end", {9, 0}, PositionEncoding::utf16, 32},
      {"half of a surrogate pair: the emoji's start", {2, 1}, PositionEncoding::utf16, 23},
      {"a byte inside a Japanese character: its start", {1, 4}, PositionEncoding::utf8, 10},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(document.offsetOf(row.position, row.encoding), row.offset) << row.what;
  }
}

TEST(TextDocumentTest, ManyPlacesOnALineFoundInOrderAgreeWithEachFoundAlone) {
  const TextDocument document(kText);
  for (const PositionEncoding encoding : {PositionEncoding::utf16, PositionEncoding::utf8}) {
    PositionFinder finder(document, encoding);
    // In order, as diagnostics come, then back to an earlier line.
    for (const int64_t offset : {0, 4, 6, 7, 8, 16, 17, 23, 27, 28, 29, 32, 4, 17, 17, 32}) {
      EXPECT_EQ(finder.positionOf(offset), document.positionOf(offset, encoding)) << offset;
    }
  }
}

TEST(TextDocumentTest, EditsKeepTheLinesUpToDate) {
  TextDocument document(kText);
  // Joins line 0 and 1: the CR LF goes.
  document.replace(6, 8, " ");
  EXPECT_EQ(document.lineCount(), 3);
  EXPECT_EQ(document.positionOf(9, PositionEncoding::utf16), (DocumentPosition{0, 8}));
  // A LF after a CR alone makes one CR LF line end, not two.
  document.replace(28, 28, "\n");
  EXPECT_EQ(document.lineCount(), 3);
  EXPECT_EQ(document.lineStart(2), 29);
  document.setText("");
  EXPECT_EQ(document.lineCount(), 1);
  EXPECT_EQ(document.positionOf(0, PositionEncoding::utf16), (DocumentPosition{0, 0}));
}

}  // namespace
}  // namespace quilvane
