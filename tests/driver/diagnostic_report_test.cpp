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
