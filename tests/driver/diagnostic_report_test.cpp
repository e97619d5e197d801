#include "driver/diagnostic_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/files/message_text.h"

namespace quilvane {
namespace {

struct PlannedWarning {
  int32_t line;
  int32_t column;
  WarningKind kind;
  std::string message;
};

// The warnings as a song's list places them: the song is made to hold each
// place, which come in file order.
PlacedWarnings placedWarnings(const std::vector<PlannedWarning>& planned) {
  std::string song;
  std::vector<int64_t> offsets;
  int32_t line = 1;
  int32_t column = 1;
  for (const PlannedWarning& warning : planned) {
    if (warning.line > line) column = 1;
    for (; line < warning.line; ++line) song += '\n';
    if (column < warning.column) song.append(static_cast<size_t>(warning.column - column), 'x');
    column = std::max(column, warning.column);
    offsets.push_back(static_cast<int64_t>(song.size()));
  }
  WarningList list(song);
  for (size_t index = 0; index < planned.size(); ++index) {
    list.add(planned[index].kind, offsets[index], planned[index].message);
  }
  return list.takeSorted();
}

std::vector<PlannedWarning> twoWarnings() {
  return {{3, 7, WarningKind::octave, "the octave moved"},
          {12, 1, WarningKind::sharp, "a sharp \"#\""}};
}

TEST(DiagnosticReportTest, TextLinesAtOnce) {
  std::ostringstream errors;
  DiagnosticReport report(errors, false);
  report.warnings("song.mml", placedWarnings(twoWarnings()));
  report.error("song.mml: Permission denied; the file is unchanged");
  EXPECT_EQ(errors.str(),
            "song.mml:3:7: warning: the octave moved [octave]\n"
            "song.mml:12:1: warning: a sharp \"#\" [sharp]\n"
            "quilvane: song.mml: Permission denied; the file is unchanged\n");
  const std::string lines = errors.str();
  report.finish();  // adds nothing in text form
  EXPECT_EQ(errors.str(), lines);
}

// Columns are written by adding to the digits of the column before on the
// line: steps that carry into a new digit, large jumps and a new line, in
// both forms, must read as the numbers themselves.
TEST(DiagnosticReportTest, ColumnsAcrossCarriesAndJumps) {
  // Up to eight digits are carried in place; the ninth is made each time.
  const std::vector<int32_t> columns = {1,        2,        9,        10,       11,        19,
                                        20,       99,       100,      101,      199,       298,
                                        999,      1000,     1001,     9999,     10098,     123456,
                                        123555,   999999,   1000000,  99999997, 99999999,  100000000,
                                        100000003, 100000012, 123456789};
  std::vector<PlannedWarning> planned;
  for (const int32_t column : columns) planned.push_back({2, column, WarningKind::tie, "t"});
  planned.push_back({3, 1, WarningKind::tie, "t"});
  planned.push_back({3, 12, WarningKind::tie, "t"});
  std::string expectedText;
  for (const PlannedWarning& warning : planned) {
    expectedText += "s.mml:" + std::to_string(warning.line) + ":" + std::to_string(warning.column) +
                    ": warning: t [tie]\n";
  }
  std::ostringstream text;
  DiagnosticReport(text, false).warnings("s.mml", placedWarnings(planned));
  EXPECT_EQ(text.str(), expectedText);

  std::ostringstream json;
  DiagnosticReport report(json, true);
  report.warnings("s.mml", placedWarnings(planned));
  report.finish();
  const nlohmann::json document = nlohmann::json::parse(json.str());
  ASSERT_EQ(document.size(), planned.size());
  for (size_t index = 0; index < planned.size(); ++index) {
    const nlohmann::json& caret = document[index]["locations"][0]["caret"];
    EXPECT_EQ(caret["line"], planned[index].line) << index;
    EXPECT_EQ(caret["column"], planned[index].column) << index;
    EXPECT_EQ(caret["byte-column"], planned[index].column) << index;
  }
}

TEST(DiagnosticReportTest, JsonOneDocumentPerFinish) {
  std::ostringstream errors;
  DiagnosticReport report(errors, true);
  report.warnings("a\xff.mml", placedWarnings(twoWarnings()));
  report.error("a.mml: gone");
  // Written as reported, one diagnostic at a time; finish closes the document.
  const std::string reported = errors.str();
  report.finish();
  const std::string first = errors.str();
  EXPECT_EQ(first, reported + "]\n");
  ASSERT_EQ(std::count(first.begin(), first.end(), '\n'), 1);
  const nlohmann::json document = nlohmann::json::parse(first);
  ASSERT_EQ(document.size(), 3u);
  EXPECT_EQ(document[0]["kind"], "warning");
  EXPECT_EQ(document[0]["option"], "octave");
  EXPECT_EQ(document[0]["message"], "the octave moved");
  // A name that is not UTF-8 still makes valid JSON, its bad bytes escaped
  // as the text form escapes them.
  EXPECT_EQ(document[0]["locations"][0]["caret"]["file"], "a\\xff.mml");
  EXPECT_EQ(document[0]["locations"][0]["caret"]["line"], 3);
  EXPECT_EQ(document[0]["locations"][0]["caret"]["column"], 7);
  EXPECT_EQ(document[1]["option"], "sharp");
  EXPECT_EQ(document[2]["kind"], "error");
  EXPECT_EQ(document[2]["message"], "a.mml: gone");
  EXPECT_EQ(document[2]["locations"], nlohmann::json::array());

  // The next document holds only what was reported since.
  report.finish();
  EXPECT_EQ(errors.str(), first + "[]\n");
}

// The entries of warnings are written without building a document; they are
// the bytes the JSON library gives for the whole document built as GCC's
// shape has it, whatever the message and the file name hold.
TEST(DiagnosticReportTest, JsonWarningsAreTheLibrarysDumpOfTheDocument) {
  const PlacedWarnings warnings = placedWarnings({
      {3, 7, WarningKind::octave, "quotes \" and \\ and a tab\t, a bell \x07 and \xe9, not UTF-8"},
      {1234567, 89012, WarningKind::sharp, "\xc3\xa9 is UTF-8"},
      {1234567, 89013, WarningKind::sharp, "\xc3\xa9 is UTF-8"},
      {1234568, 2, WarningKind::octave, "printable: \"quoted\", a \\ and a / {}[]~"},
  });
  ASSERT_EQ(warnings.size(), 4u);
  EXPECT_EQ(warnings[1].line, 1234567);
  EXPECT_EQ(warnings[1].column, 89012);
  // Warnings that say the same thing share its text.
  EXPECT_EQ(warnings[1].message().data(), warnings[2].message().data());
  for (const std::string fileName : {"song.mml", "d\xff\"ir\\song.mml", "d\"ir\\song.mml"}) {
    std::ostringstream errors;
    DiagnosticReport report(errors, true);
    report.warnings(fileName, warnings);
    report.finish();
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    for (const Warning& warning : warnings) {
      nlohmann::ordered_json entry;
      entry["kind"] = "warning";
      entry["message"] = std::string(warning.message());
      entry["option"] = std::string(warning.kindName());
      nlohmann::ordered_json caret;
      // Names are shown one way in both forms: bytes that are not UTF-8
      // escaped, as a one-line message shows them.
      caret["file"] = nameForMessage(fileName);
      caret["line"] = warning.line;
      caret["column"] = warning.column;
      caret["byte-column"] = warning.column;
      entry["locations"] = nlohmann::ordered_json::array({{{"caret", caret}}});
      entry["children"] = nlohmann::ordered_json::array();
      entry["column-origin"] = 1;
      document.push_back(entry);
    }
    EXPECT_EQ(errors.str(),
              document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n")
        << fileName;
  }
}

// Out of memory is one more failure in the report's form, written without
// taking memory: one line, or the failure closing the document, whether or
// not anything was reported before it.
TEST(DiagnosticReportTest, OutOfMemoryInEachForm) {
  constexpr const char* kEntry =
      "{\"kind\":\"error\",\"message\":\"out of memory; nothing is written\",\"locations\":[],"
      "\"children\":[],\"column-origin\":1}";
  {
    std::ostringstream errors;
    DiagnosticReport report(errors, false);
    report.outOfMemory();
    report.finish();
    EXPECT_EQ(errors.str(), "quilvane: out of memory; nothing is written\n");
  }
  {
    std::ostringstream errors;
    DiagnosticReport report(errors, true);
    report.outOfMemory();
    report.finish();
    EXPECT_EQ(errors.str(), std::string("[") + kEntry + "]\n");
  }
  {
    std::ostringstream errors;
    DiagnosticReport report(errors, true);
    report.warnings("song.mml", placedWarnings(twoWarnings()));
    report.outOfMemory();
    report.finish();
    // In the order written, to compare the entry's bytes.
    const nlohmann::ordered_json document = nlohmann::ordered_json::parse(errors.str());
    ASSERT_EQ(document.size(), 3u);
    EXPECT_EQ(document[1]["option"], "sharp");
    EXPECT_EQ(document[2].dump(), kEntry);
  }
}

}  // namespace
}  // namespace quilvane
