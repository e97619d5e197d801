#ifndef QUILVANE_DRIVER_DIAGNOSTIC_REPORT_H
#define QUILVANE_DRIVER_DIAGNOSTIC_REPORT_H

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/warnings.h"

namespace quilvane {

// What the text form shows under a diagnostic's first line, on the source
// line that holds its place: a caret "^" under the place, "~" under the
// rest of its range where it has one, and the texts of its fixes, each on a
// line of its own under the column where it goes. Columns count bytes from
// 1, as the first line does; they are shown under the right character of a
// UTF-8 terminal whatever the line holds. The printer makes one from each
// warning's range and fix.
struct SourceMarking {
  int32_t caretColumn = 1;
  std::optional<int32_t> rangeEndColumn;  // the range's last byte, on the same line
  struct FixText {
    int32_t column = 1;  // where the text goes
    std::string text;    // what goes there
  };
  std::vector<FixText> fixes;
};

// How the text form looks, and which warnings are errors.
struct DiagnosticDisplay {
  // The source line and caret under each warning (GCC's
  // -fdiagnostics-show-caret); without them a warning is its one line.
  bool showCaret = false;
  // GCC's colours: the place bold, "warning:" bold magenta, "error:" bold
  // red, the caret and range bold green, fixes green.
  bool colour = false;
  // The most display columns of a source line shown: a wider line is shown
  // as a window of this width around the caret (the terminal's width, or
  // kShownLineWidth where standard error is no terminal).
  int shownLineWidth = kShownLineWidth;
  // Clang's -fdiagnostics-parseable-fixits: after each warning that has a
  // fix, and after its source lines where they are shown, one line for each
  // edit, fix-it:"FILE":{LINE:COLUMN-LINE:COLUMN}:"TEXT" (see DiagnosticReport).
  bool parseableFixits = false;
  // Warnings of these kinds are errors (-Werror, -Werror=KIND): "error:" in
  // place of "warning:", "[-Werror=KIND]" in place of "[KIND]", and
  // "kind":"error" in JSON, as GCC prints them.
  std::array<bool, kWarningKindCount> errorKinds{};

  static constexpr int kShownLineWidth = 200;
};

// The lines that show `marking` under a diagnostic, as the text form prints
// them: "    2 | " and the line (tabs expanded to stops of 8, bytes that are
// no UTF-8 and control characters written "<xx>", a "\r" before the line
// end left out), then "      | " and the caret line, then a line for each
// fix, in GCC's layout. `lineText` is the line without its line end.
std::string shownSourceLines(std::string_view lineText, int32_t lineNumber,
                             const SourceMarking& marking, const DiagnosticDisplay& display);

// The width in columns that a terminal gives the Unicode character `code`:
// 2 for the wide and fullwidth characters of East Asia (Japanese kana and
// kanji, Hangul, fullwidth forms) and emoji, 0 for combining marks, 1
// otherwise.
int characterWidth(uint32_t code);

// The warnings and errors of a run, on standard error, in one of two forms:
//
//   text  printed at once: "song.mml:3:1: warning: ... [kind]" (the
//         warning's kind name in brackets; "error: ... [-Werror=kind]" for a
//         kind made an error), followed, where the display shows carets, by
//         the source line and caret (see shownSourceLines), and where it asks
//         for parseable fix-its, by Clang's line for each edit of the
//         warning's fix: fix-it:"FILE":{L:C-L:C}:"TEXT", from the edit's
//         first byte to the byte after it (both columns in bytes from 1,
//         equal for an insertion), the file's name and the text escaped as
//         Clang escapes them ("\\", "\"", "\n", "\t", and any other byte
//         that is not printable ASCII as "\" and three octal digits); and
//         "quilvane: song.mml: ..." for an error;
//   json  one JSON document, written a diagnostic at a time as each is
//         reported (nothing is gathered) and closed by `finish`, in the shape
//         of GCC's -fdiagnostics-format=json: an array of objects with
//         "kind" ("warning" or "error"), "message", "option" (the warning's
//         kind name, where it has one, or "-Werror=KIND" for a warning made
//         an error, whose "kind" is then "error"), "locations" (for a
//         warning, one with a "caret", a "start" and a "finish", each of
//         "file", "line", "column" and "byte-column", counted from 1, the
//         columns in bytes: the warning's place, again, and the last byte of
//         its range, as GCC gives a range), "fixits" (only for a warning that
//         has a fix, as GCC: for each edit, its "start", its "next", the
//         place just after the bytes it replaces, and its "string"),
//         "children" and "column-origin". Texts that
//         are not valid UTF-8 have their faulty bytes replaced by U+FFFD, so
//         the document is always valid JSON.
//
// A file name is shown the same way in both forms and in every line:
// control bytes and bytes that are not UTF-8 escaped (see nameForMessage),
// so that no name can start a line of its own.
class DiagnosticReport {
 public:
  DiagnosticReport(std::ostream& errors, bool json, const DiagnosticDisplay& display = {});
  ~DiagnosticReport();
  DiagnosticReport(const DiagnosticReport&) = delete;
  DiagnosticReport& operator=(const DiagnosticReport&) = delete;

  // The warnings of one song, placed in the file named `fileName`, whose
  // text as it was read is `songText`: for the source lines under them, of a
  // song of at most kMostShownSongLength bytes (an empty text shows none),
  // and for the lines and columns of the ends of their ranges and of their
  // fixes (without the text, those are taken to stand on the warning's line).
  void warnings(const std::string& fileName, const PlacedWarnings& warnings,
                std::string_view songText = {});
  // True when `warnings` reads the text of a song of `songLength` bytes: in
  // json form and for parseable fix-its, always; in text form with carets,
  // for a song of at most kMostShownSongLength bytes, whose warnings are
  // shown with their lines. A larger song's warnings are shown as their
  // first lines alone, as they always were.
  bool readsSongText(size_t songLength) const {
    return json_ || display_.parseableFixits ||
           (display_.showCaret && songLength <= kMostShownSongLength);
  }
  static constexpr size_t kMostShownSongLength = 16 * 1024 * 1024;
  // A failure, in words that name the file where there is one, such as
  // "song.mml: Permission denied; the file is unchanged".
  void error(const std::string& message);

  // Reports that the run, or the song `songName` where one is given, ran
  // out of memory, taking none: one failure line, or in json form one entry
  // of the document. Where the run is named, no call but finish may follow;
  // the run goes on after a song.
  void outOfMemory(std::string_view songName = {}) noexcept;

  // In json form, ends the document of everything reported since the last
  // call, "[]" when nothing was, on one line; in text form, does nothing.
  void finish();

 private:
  // Adds one diagnostic of the document to `text`, which the caller writes,
  // opening the document first if need be.
  void appendEntry(const nlohmann::ordered_json& entry, std::string& text);

  std::ostream& errors_;
  bool json_;
  DiagnosticDisplay display_;
  bool documentOpen_ = false;  // json form: "[" is written and "]" is not
};

}  // namespace quilvane

#endif
