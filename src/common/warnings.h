#ifndef QUILVANE_COMMON_WARNINGS_H
#define QUILVANE_COMMON_WARNINGS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quilvane {

// What a warning is about. Each kind has a short name, printed after the
// message in brackets and given to --no-warn to silence the kind.
enum class WarningKind {
  unfinishedBlock,      // "unfinished-block": no space after the number, or never closed
  closedEarly,          // "closed-early": closed by other bytes than "EKOF"
  zeroBlock,            // "zero-block": "EK0"
  definitionNumber,     // "definition-number": outside 0 to 127
  missingBrace,         // "missing-brace": a field took in a line end
  undefinedDefinition,  // "undefined-definition": a block uses no defined slot
  echoMode,             // "echo-mode": not empty, 1, 2 or 3
  redefinition,         // "redefinition": a number defined again
  writtenOpening,       // "written-opening": an expansion writes a block opening
  octave,               // "octave": the octave after a block
  lengthAfterNote,      // "length-after-note": "c8" inside a block
  sharp,                // "sharp": "c#" inside a block
  numberRunsOn,         // "number-runs-on": "EK1c", the header swallows bytes
  fieldSeparator,       // "field-separator": a tab or "|" in a definition field
  doubledLength,        // "doubled-length": style 2 with a length2 such as "8."
  misspelledClosing,    // "misspelled-closing": "ekof" read as notes
  inComment,            // "in-comment": an opening or a definition after ";"
  lineEnd,              // "line-end": a line end dropped or copied inside a block
  volumeAfterBlock,     // "volume-after-block": notes after a block play as echoes
  writtenDefinition,    // "written-definition": an expansion writes "@EK"
};

// The short name of a kind, such as "octave".
std::string_view warningKindName(WarningKind kind);

// Every kind's short name, in the order of the kinds.
const std::vector<std::string_view>& warningKindNames();

// The kind with the short name `name`, or none.
std::optional<WarningKind> warningKindNamed(std::string_view name);

// One warning about a place in the song as it was read.
struct Warning {
  int64_t fileOffset = 0;  // byte offset in the file
  int64_t line = 1;        // from 1
  int64_t column = 1;      // from 1, counting bytes
  WarningKind kind = WarningKind::unfinishedBlock;
  std::string_view kindName;  // warningKindName(kind), as printed in brackets
  std::string message;
};

// Collects warnings and places them by line and column in the file text they
// were given. Stages that may warn take a
// pointer to a list and stay silent when it is null. It keeps no table of the
// file's lines: lines are counted by scans that move on from the last place
// asked about, since the places come nearly in file order.
class WarningList {
 public:
  explicit WarningList(std::string_view fileText);

  // Adds a warning, unless its kind is silenced.
  void add(WarningKind kind, int64_t fileOffset, std::string message);

  // Drops every later warning of `kind`.
  void silence(WarningKind kind);

  // "line 3, column 1", for messages that name a second place.
  std::string placeText(int64_t fileOffset) const;

  // True when a ";" stands before `fileOffset` on its line in the file as it
  // was given to the list (before any definition became a comment).
  bool isInComment(int64_t fileOffset) const;

  // Records that the "@EK" at `fileOffset` was overwritten with ";;;" in the
  // text the list was given (which it reads as it goes): those ";" were not
  // in the file. Offsets come in increasing order.
  void keywordOverwritten(int64_t fileOffset);

  // The warnings in the order of their places in the file, with their lines
  // and columns, leaving the list empty; warnings at the same place keep the
  // order in which they were added.
  std::vector<Warning> takeSorted();

 private:
  // A place in the file and what is known there: its line, where the line
  // starts, and the line's first ";" before the place (-1: none).
  struct LineCursor {
    int64_t offset = 0;
    int64_t line = 1;
    int64_t lineStart = 0;
    int64_t firstSemicolon = -1;
  };
  // Moves `cursor` to `fileOffset`: forward by a scan of the bytes between;
  // back within the line at once; back past its start by a scan to the start
  // of the place's line and a count of the line ends passed.
  void moveTo(LineCursor& cursor, int64_t fileOffset) const;

  // The first ";" from `from` up to `end` that the file held, or -1.
  int64_t findSemicolon(int64_t from, int64_t end) const;

  std::string_view fileText_;
  mutable LineCursor cursor_;  // where the last place asked about was
  std::vector<int32_t> overwrittenKeywords_;  // a text stays below 2^31 bytes
  std::vector<Warning> warnings_;
  std::vector<bool> silenced_;  // by kind
};

// A short piece of text fit for a message: line ends, tabs, backslashes and
// bytes outside printable ASCII are written visibly (\n, \r, \t, \\, \xNN),
// so that no two texts look alike, and a text longer
// than `limit` bytes is cut and ends with "...".
std::string visibleText(std::string_view text, size_t limit = 40);

}  // namespace quilvane

#endif
