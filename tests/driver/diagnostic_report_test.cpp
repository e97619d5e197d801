#include "driver/diagnostic_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quilvane {
namespace {

std::vector<Warning> twoWarnings() {
  Warning first;
  first.line = 3;
  first.column = 7;
  first.kind = WarningKind::octave;
  first.kindName = warningKindName(first.kind);
  first.message = "the octave moved";
  Warning second = first;
  second.line = 12;
  second.column = 1;
  second.kind = WarningKind::sharp;
  second.kindName = warningKindName(second.kind);
  second.message = "a sharp \"#\"";
  return {first, second};
}

TEST(DiagnosticReportTest, TextLinesAtOnce) {
  std::ostringstream errors;
  DiagnosticReport report(errors, false);
  report.warnings("song.mml", twoWarnings());
  report.error("song.mml: Permission denied; the file is unchanged");
  EXPECT_EQ(errors.str(),
            "song.mml:3:7: warning: the octave moved [octave]\n"
            "song.mml:12:1: warning: a sharp \"#\" [sharp]\n"
            "quilvane: song.mml: Permission denied; the file is unchanged\n");
  const std::string lines = errors.str();
  report.finish();  // adds nothing in text form
  EXPECT_EQ(errors.str(), lines);
}

TEST(DiagnosticReportTest, JsonOneDocumentPerFinish) {
  std::ostringstream errors;
  DiagnosticReport report(errors, true);
  report.warnings("a\xff.mml", twoWarnings());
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
  // A name that is not UTF-8 still makes valid JSON.
  EXPECT_EQ(document[0]["locations"][0]["caret"]["file"], "a\xef\xbf\xbd.mml");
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
  std::vector<Warning> warnings = twoWarnings();
  warnings[0].message = "quotes \" and \\ and a tab\t, a bell \x07 and \xe9, not UTF-8";
  warnings[1].message = "\xc3\xa9 is UTF-8";
  warnings[1].line = 1234567;
  warnings[1].column = 89012;
  warnings.push_back(warnings[0]);
  warnings[2].message = "printable: \"quoted\", a \\ and a / {}[]~";
  for (const std::string fileName : {"song.mml", "d\xff\"ir\\song.mml", "d\"ir\\song.mml"}) {
    std::ostringstream errors;
    DiagnosticReport report(errors, true);
    report.warnings(fileName, warnings);
    report.finish();
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    for (const Warning& warning : warnings) {
      nlohmann::ordered_json entry;
      entry["kind"] = "warning";
      entry["message"] = warning.message;
      entry["option"] = std::string(warning.kindName);
      nlohmann::ordered_json caret;
      caret["file"] = fileName;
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
    report.warnings("song.mml", twoWarnings());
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
