#include "driver/diagnostic_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <tuple>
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
      // A warning about one byte starts and finishes at its caret.
      entry["locations"] = nlohmann::ordered_json::array(
          {{{"caret", caret}, {"start", caret}, {"finish", caret}}});
      entry["children"] = nlohmann::ordered_json::array();
      entry["column-origin"] = 1;
      document.push_back(entry);
    }
    EXPECT_EQ(errors.str(),
              document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n")
        << fileName;
  }
}

SourceMarking caretAt(int32_t column, std::optional<int32_t> rangeEnd = std::nullopt,
                      std::vector<SourceMarking::FixText> fixes = {}) {
  SourceMarking marking;
  marking.caretColumn = column;
  marking.rangeEndColumn = rangeEnd;
  marking.fixes = std::move(fixes);
  return marking;
}

struct ShownCase {
  const char* name;
  std::string line;  // without its line end
  int32_t lineNumber;
  SourceMarking marking;
  std::string shown;  // what shownSourceLines gives
  int width = DiagnosticDisplay::kShownLineWidth;
};

// The lines under a diagnostic: GCC's margin, the line as a UTF-8 terminal
// shows it, and the caret under the character of the warning's byte column.
TEST(DiagnosticReportTest, SourceLineAndCaretAsATerminalShowsThem) {
  const std::string kanji30 = [] {
    std::string text = "a";
    for (int index = 0; index < 30; ++index) text += "\xE5\xA4\x9C";  // 夜, two columns wide
    return text;
  }();
  std::string digits;
  for (int index = 0; index < 10; ++index) digits += "0123456789";
  const ShownCase cases[] = {
      {"ASCII", "A t150 o4 l8 EK1 c e g EKOF r4 c2", 2, caretAt(28),
       "    2 | A t150 o4 l8 EK1 c e g EKOF r4 c2\n"
       "      |                            ^\n"},
      {"the first column", "EK1 c", 7, caretAt(1), "    7 | EK1 c\n      | ^\n"},
      {"past the line's last byte, where its line end is", "EK1 c", 3, caretAt(6),
       "    3 | EK1 c\n      |      ^\n"},
      {"an empty line", "", 3, caretAt(1), "    3 |\n      | ^\n"},
      // 夜の港: three characters of three bytes and two columns each.
      {"Japanese", "#TITLE \xE5\xA4\x9C\xE3\x81\xAE\xE6\xB8\xAF @EK song", 1, caretAt(18),
       "    1 | #TITLE \xE5\xA4\x9C\xE3\x81\xAE\xE6\xB8\xAF @EK song\n"
       "      |               ^\n"},
      {"Japanese in a comment before the block, and fullwidth digits",
       "A \xEF\xBC\x91\xE7\x95\xAA EK1 c", 4, caretAt(10),
       "    4 | A \xEF\xBC\x91\xE7\x95\xAA EK1 c\n"
       "      |        ^\n"},
      // café crème: two bytes and one column for each accented letter.
      {"accented", "; caf\xC3\xA9 cr\xC3\xA8me EK1 c", 5, caretAt(16),
       "    5 | ; caf\xC3\xA9 cr\xC3\xA8me EK1 c\n"
       "      |              ^\n"},
      {"an accent that combines takes no column", "e\xCC\x81 EK1", 5, caretAt(5),
       "    5 | e\xCC\x81 EK1\n      |   ^\n"},
      // Tabs reach the next stop of 8, as GCC expands them.
      {"tabs", "\tEK1 c\td EKOF", 6, caretAt(8),
       "    6 |         EK1 c   d EKOF\n"
       "      |                 ^\n"},
      {"a tab after Japanese", ";\xE3\x81\x8D\tEK1", 6, caretAt(6),
       "    6 | ;\xE3\x81\x8D     EK1\n"
       "      |         ^\n"},
      // Bytes that are no UTF-8 and control characters, as GCC writes them.
      {"escaped bytes",
       "a\xFF\x07"
       "b\x1B[31mc",
       8, caretAt(4),
       "    8 | a<ff><07>b<1b>[31mc\n"
       "      |          ^\n"},
      {"a caret inside a character stands under it",
       "\xE5\xA4\x9C"
       "c",
       1, caretAt(2),
       "    1 | \xE5\xA4\x9C"
       "c\n      | ^\n"},
      {"a carriage return before the line end is left out", "EK1 c\r", 2, caretAt(6),
       "    2 | EK1 c\n      |      ^\n"},
      {"a wide margin for a long song", "c", 1234567, caretAt(1), "1234567 | c\n        | ^\n"},
      // What warnings will give: a range and fixes.
      {"a range", "EK1 c8 d8 EKOF", 2, caretAt(6, 7), "    2 | EK1 c8 d8 EKOF\n      |      ^~\n"},
      {"a range over Japanese", "; \xE5\xA4\x9C\xE5\xA4\x9C x", 2, caretAt(3, 8),
       "    2 | ; \xE5\xA4\x9C\xE5\xA4\x9C x\n      |   ^~~~\n"},
      {"fixes under their columns", "EK1 c EKOF e", 2,
       caretAt(11, std::nullopt, {{11, "<"}, {12, "v12"}}),
       "    2 | EK1 c EKOF e\n"
       "      |           ^\n"
       "      |           <\n"
       "      |            v12\n"},
      // A line wider than the display: a window around the caret, the same
      // for a stretch of carets.
      {"a long line's window", digits, 12, caretAt(51),
       "   12 | 01234567890123456789\n"
       "      |           ^\n",
       20},
      {"the same window a few columns on", digits, 12, caretAt(55),
       "   12 | 01234567890123456789\n"
       "      |               ^\n",
       20},
      {"the start of a long line", digits, 12, caretAt(3),
       "   12 | 01234567890123456789\n"
       "      |   ^\n",
       20},
      {"a wide character cut by the window's start is blank", kanji30, 1, caretAt(44),
       "    1 |  " +
           [] {
             std::string nine;
             for (int index = 0; index < 9; ++index) nine += "\xE5\xA4\x9C";
             return nine;
           }() +
           "\n      |          ^\n",
       20},
  };
  for (const ShownCase& test : cases) {
    SCOPED_TRACE(test.name);
    DiagnosticDisplay display;
    display.showCaret = true;
    display.shownLineWidth = test.width;
    EXPECT_EQ(shownSourceLines(test.line, test.lineNumber, test.marking, display), test.shown);
  }
}

TEST(DiagnosticReportTest, CharacterWidths) {
  EXPECT_EQ(characterWidth('a'), 1);
  EXPECT_EQ(characterWidth(0xE9), 1);     // é
  EXPECT_EQ(characterWidth(0x301), 0);    // a combining acute accent
  EXPECT_EQ(characterWidth(0x3042), 2);   // あ
  EXPECT_EQ(characterWidth(0x30A2), 2);   // ア
  EXPECT_EQ(characterWidth(0x591C), 2);   // 夜
  EXPECT_EQ(characterWidth(0xFF11), 2);   // １, fullwidth
  EXPECT_EQ(characterWidth(0xFF71), 1);   // ｱ, halfwidth
  EXPECT_EQ(characterWidth(0xAC00), 2);   // 가
  EXPECT_EQ(characterWidth(0x1F3B5), 2);  // 🎵
  EXPECT_EQ(characterWidth(0x266A), 1);   // ♪
}

// The caret display of a whole song's warnings, made by the printer's quick
// way, is each warning's first line followed by shownSourceLines, with
// colours as GCC's.
TEST(DiagnosticReportTest, WarningsWithCaretsAndColours) {
  const std::string song =
      "@EK1 = { 8 16 v12 v6 }\n"
      "#TITLE \xE5\xA4\x9C\xE3\x81\xAE\xE6\xB8\xAF @EK\r\n"
      "\tEK1 c\td EKOF e f\n";
  WarningList list(song);
  const int64_t line3 = song.find("\tEK1");
  list.add(WarningKind::keywordInText, song.find("@EK\r"), WarningMessage("keyword"));
  list.add(WarningKind::octave, line3 + 7, WarningMessage("octave"));
  list.add(WarningKind::volumeAfterBlock, line3 + 7, WarningMessage("volume"));
  list.add(WarningKind::octave, line3 + 14, WarningMessage("octave"));
  const PlacedWarnings warnings = list.takeSorted();
  for (const bool colour : {false, true}) {
    SCOPED_TRACE(colour ? "colour" : "plain");
    DiagnosticDisplay display;
    display.showCaret = true;
    display.colour = colour;
    display.errorKinds[static_cast<size_t>(WarningKind::octave)] = true;
    std::ostringstream errors;
    DiagnosticReport(errors, false, display).warnings("s.mml", warnings, song);
    std::string expected;
    const std::string line2 = song.substr(23, song.find('\n', 23) - 23);
    const std::string line3Text = song.substr(line3, song.size() - 1 - line3);
    const auto first = [&](const char* place, const char* severity, const char* words,
                           const char* option) {
      if (!colour)
        return std::string("s.mml:") + place + ": " + severity + ": " + words + " [" + option +
               "]\n";
      const std::string severityColour =
          std::string(severity) == "error" ? "\33[01;31m\33[K" : "\33[01;35m\33[K";
      return "\33[01ms.mml:" + std::string(place) + ":\33[m\33[K " + severityColour + severity +
             ": \33[m\33[K" + words + " [" + severityColour + option + "\33[m\33[K]\n";
    };
    expected += first("2:18", "warning", "keyword", "keyword-in-text") +
                shownSourceLines(line2, 2, caretAt(18), display);
    expected += first("3:8", "error", "octave", "-Werror=octave") +
                shownSourceLines(line3Text, 3, caretAt(8), display);
    expected += first("3:8", "warning", "volume", "volume-after-block") +
                shownSourceLines(line3Text, 3, caretAt(8), display);
    expected += first("3:15", "error", "octave", "-Werror=octave") +
                shownSourceLines(line3Text, 3, caretAt(15), display);
    // The colours' location starts with bold: fix the bold's code, which
    // the helper above writes shorter.
    if (colour) {
      for (size_t at = expected.find("\33[01ms.mml"); at != std::string::npos;
           at = expected.find("\33[01ms.mml", at + 1)) {
        expected.replace(at, 5, "\33[01m\33[K");
      }
    }
    EXPECT_EQ(errors.str(), expected);
    if (!colour) {
      EXPECT_EQ(shownSourceLines(line3Text, 3, caretAt(15), display),
                "    3 |         EK1 c   d EKOF e f\n"
                "      |                        ^\n");
      EXPECT_EQ(shownSourceLines(line2, 2, caretAt(18), display),
                "    2 | #TITLE \xE5\xA4\x9C\xE3\x81\xAE\xE6\xB8\xAF @EK\n"
                "      |               ^\n");
    } else {
      EXPECT_NE(
          shownSourceLines(line3Text, 3, caretAt(15), display).find("\33[01;32m\33[K^\33[m\33[K\n"),
          std::string::npos);
    }
  }
}

// The report reads the song's text where it shows carets, for a song of
// up to 16 MiB as the manual says, and wherever it places ranges and fixes
// (JSON, parseable fix-its); a line wider than the display is cut to 200
// columns where standard error is no terminal.
TEST(DiagnosticReportTest, ReadsTheSongOnlyForCarets) {
  std::ostringstream errors;
  DiagnosticDisplay display;
  display.showCaret = true;
  EXPECT_TRUE(DiagnosticReport(errors, false, display).readsSongText(16 * 1024 * 1024));
  EXPECT_FALSE(DiagnosticReport(errors, false, display).readsSongText(16 * 1024 * 1024 + 1));
  // The places of ranges and fixes are read from it whatever its size.
  EXPECT_TRUE(DiagnosticReport(errors, true, display).readsSongText(16 * 1024 * 1024 + 1));
  display.showCaret = false;
  EXPECT_FALSE(DiagnosticReport(errors, false, display).readsSongText(10));
  DiagnosticDisplay parseable = display;
  parseable.parseableFixits = true;
  EXPECT_TRUE(DiagnosticReport(errors, false, parseable).readsSongText(16 * 1024 * 1024 + 1));
  EXPECT_EQ(DiagnosticDisplay::kShownLineWidth, 200);
  // Without the song's text, a warning is its first line alone.
  display.showCaret = true;
  DiagnosticReport(errors, false, display).warnings("song.mml", placedWarnings(twoWarnings()), "");
  EXPECT_EQ(errors.str(),
            "song.mml:3:7: warning: the octave moved [octave]\n"
            "song.mml:12:1: warning: a sharp \"#\" [sharp]\n");
  // And so it is for a song over the limit, given all the same.
  std::string large(16 * 1024 * 1024 + 1, 'x');
  large[5] = '\n';
  WarningList list(large);
  list.add(WarningKind::sharp, 7, WarningMessage("sharp"));
  std::ostringstream largeErrors;
  DiagnosticReport(largeErrors, false, display).warnings("big.mml", list.takeSorted(), large);
  EXPECT_EQ(largeErrors.str(), "big.mml:2:2: warning: sharp [sharp]\n");
}

// Under -Werror forms a warning is an error, in each form as GCC gives it.
TEST(DiagnosticReportTest, WarningsMadeErrors) {
  DiagnosticDisplay display;
  display.errorKinds[static_cast<size_t>(WarningKind::sharp)] = true;
  std::ostringstream text;
  DiagnosticReport(text, false, display).warnings("song.mml", placedWarnings(twoWarnings()));
  EXPECT_EQ(text.str(),
            "song.mml:3:7: warning: the octave moved [octave]\n"
            "song.mml:12:1: error: a sharp \"#\" [-Werror=sharp]\n");

  std::ostringstream json;
  DiagnosticReport report(json, true, display);
  report.warnings("song.mml", placedWarnings(twoWarnings()));
  report.finish();
  const nlohmann::json document = nlohmann::json::parse(json.str());
  ASSERT_EQ(document.size(), 2u);
  EXPECT_EQ(document[0]["kind"], "warning");
  EXPECT_EQ(document[0]["option"], "octave");
  EXPECT_EQ(document[1]["kind"], "error");
  EXPECT_EQ(document[1]["option"], "-Werror=sharp");
  EXPECT_EQ(document[1]["message"], "a sharp \"#\"");
  EXPECT_EQ(document[1]["locations"][0]["caret"]["line"], 12);
}

// A song whose warnings have ranges and fixes on their line, across a line
// end, and before their line, with the texts Clang's escapes are for.
struct SongWithFixes {
  std::string text = "@EK1 = { 8 16 v12 v6 }\n"  // 0 to 22
                     "EK1 c8 d EKOF e\n"         // 23 to 38
                     "\tEK1 c EKOF\n";           // 39 to 50
  std::string awkward = "\"\\\t\n\xC3\xA9";      // a quote, a backslash, a tab, a line end, é
  PlacedWarnings warnings() const {
    WarningList list(text);
    list.add(WarningKind::lengthAfterNote, 28, WarningMessage("a"), {1, {{28, 29, ""}}});
    list.add(WarningKind::octave, 36, WarningMessage("b"), {1, {{36, 36, ">"}}});
    list.add(WarningKind::lineEnd, 37, WarningMessage("c"), {3, {{38, 40, awkward}}});
    list.add(WarningKind::tie, 44, WarningMessage("d"), {1, {{0, 0, "x"}}});
    list.add(WarningKind::sharp, 40, WarningMessage("e"));
    return list.takeSorted();
  }
};

// Clang's parseable fix-its: a line for each edit after all that shows its
// warning, columns in bytes, the end the byte after the bytes replaced, the
// name and the text escaped as Clang escapes them.
TEST(DiagnosticReportTest, ParseableFixitsAsClangs) {
  const SongWithFixes song;
  DiagnosticDisplay display;
  display.parseableFixits = true;
  std::ostringstream plain;
  DiagnosticReport(plain, false, display).warnings("s.mml", song.warnings(), song.text);
  EXPECT_EQ(plain.str(),
            "s.mml:2:6: warning: a [length-after-note]\n"
            "fix-it:\"s.mml\":{2:6-2:7}:\"\"\n"
            "s.mml:2:14: warning: b [octave]\n"
            "fix-it:\"s.mml\":{2:14-2:14}:\">\"\n"
            "s.mml:2:15: warning: c [line-end]\n"
            "fix-it:\"s.mml\":{2:16-3:2}:\"\\\"\\\\\\t\\n\\303\\251\"\n"
            "s.mml:3:2: warning: e [sharp]\n"
            "s.mml:3:6: warning: d [tie]\n"
            "fix-it:\"s.mml\":{1:1-1:1}:\"x\"\n");

  // With the source lines, each warning's fix-its follow them.
  const auto chunks = [](const std::string& text) {
    std::vector<std::string> split;
    for (size_t at = 0; at < text.size();) {
      size_t next = text.find("\ns.mml:", at);
      next = next == std::string::npos ? text.size() : next + 1;
      split.push_back(text.substr(at, next - at));
      at = next;
    }
    return split;
  };
  display.showCaret = true;
  DiagnosticDisplay carets = display;
  carets.parseableFixits = false;
  std::ostringstream withCarets;
  DiagnosticReport(withCarets, false, carets).warnings("s.mml", song.warnings(), song.text);
  std::ostringstream both;
  DiagnosticReport(both, false, display).warnings("s.mml", song.warnings(), song.text);
  const std::vector<std::string> caretChunks = chunks(withCarets.str());
  const std::vector<std::string> plainChunks = chunks(plain.str());
  ASSERT_EQ(caretChunks.size(), 5u);
  std::string expected;
  for (size_t index = 0; index < caretChunks.size(); ++index) {
    const std::string& fixits = plainChunks[index];
    expected += caretChunks[index] + fixits.substr(fixits.find('\n') + 1);
  }
  EXPECT_EQ(both.str(), expected);

  // A name of any bytes stays on the line, escaped as Clang escapes it.
  WarningList list(song.text);
  list.add(WarningKind::octave, 36, WarningMessage("b"), {1, {{36, 36, ">"}}});
  std::ostringstream named;
  DiagnosticReport(named, false, display).warnings("my \"song\"\xff\n.mml", list.takeSorted(),
                                                  song.text);
  EXPECT_NE(named.str().find("\nfix-it:\"my \\\"song\\\"\\377\\n.mml\":{2:14-2:14}:\">\"\n"),
            std::string::npos)
      << named.str();

  // The JSON form has fixits of its own: no line is added to the document.
  std::ostringstream json;
  DiagnosticReport report(json, true, display);
  report.warnings("s.mml", song.warnings(), song.text);
  report.finish();
  EXPECT_EQ(nlohmann::json::parse(json.str()).size(), 5u);
}

// GCC's JSON shape of ranges and fixes: each location's start (its caret)
// and finish (the last byte of its range, on a later line where the range
// crosses a line end), and the fixits of a warning that has a fix, each
// edit's start, next (the byte after the bytes replaced) and string; the
// document the bytes the library gives for it.
TEST(DiagnosticReportTest, JsonRangesAndFixitsAsGccs) {
  const SongWithFixes song;
  std::ostringstream errors;
  DiagnosticReport report(errors, true);
  report.warnings("s.mml", song.warnings(), song.text);
  report.finish();

  using Json = nlohmann::ordered_json;
  const auto place = [](int line, int column) {
    Json at;
    at["file"] = "s.mml";
    at["line"] = line;
    at["column"] = column;
    at["byte-column"] = column;
    return at;
  };
  struct Expected {
    const char* kind;
    const char* message;
    int line, column, finishLine, finishColumn;
    std::vector<std::tuple<int, int, int, int, std::string>> fixits;
  };
  const Expected expected[] = {
      {"length-after-note", "a", 2, 6, 2, 6, {{2, 6, 2, 7, ""}}},
      {"octave", "b", 2, 14, 2, 14, {{2, 14, 2, 14, ">"}}},
      {"line-end", "c", 2, 15, 3, 1, {{2, 16, 3, 2, song.awkward}}},
      {"sharp", "e", 3, 2, 3, 2, {}},
      {"tie", "d", 3, 6, 3, 6, {{1, 1, 1, 1, "x"}}},
  };
  Json document = Json::array();
  for (const Expected& warning : expected) {
    Json entry;
    entry["kind"] = "warning";
    entry["message"] = warning.message;
    entry["option"] = warning.kind;
    entry["locations"] = Json::array({{{"caret", place(warning.line, warning.column)},
                                       {"start", place(warning.line, warning.column)},
                                       {"finish", place(warning.finishLine, warning.finishColumn)}}});
    if (!warning.fixits.empty()) {
      entry["fixits"] = Json::array();
      for (const auto& [line, column, nextLine, nextColumn, text] : warning.fixits) {
        Json fixit;
        fixit["start"] = place(line, column);
        fixit["next"] = place(nextLine, nextColumn);
        fixit["string"] = text;
        entry["fixits"].push_back(fixit);
      }
    }
    entry["children"] = Json::array();
    entry["column-origin"] = 1;
    document.push_back(entry);
  }
  EXPECT_EQ(errors.str(), document.dump() + "\n");
  // And read back, the string is the text of the fix, byte for byte.
  EXPECT_EQ(Json::parse(errors.str())[2]["fixits"][0]["string"], song.awkward);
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
