#ifndef QUILVANE_COMMON_WARNINGS_H
#define QUILVANE_COMMON_WARNINGS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/page_list.h"

namespace quilvane {

// What a warning is about. Each kind has a short name, printed after the
// message in brackets and given to --no-warn to silence the kind; the names
// and descriptions stand in kWarningKinds below, in the order of the kinds.
enum class WarningKind : uint8_t {
  unfinishedBlock,
  closedEarly,
  zeroBlock,
  definitionNumber,
  missingBrace,
  undefinedDefinition,
  echoMode,
  redefinition,
  writtenOpening,
  octave,
  lengthAfterNote,
  sharp,
  numberRunsOn,
  fieldSeparator,
  doubledLength,
  misspelledClosing,
  inComment,
  lineEnd,
  volumeAfterBlock,
  writtenDefinition,
  dotAfterNote,
  tie,
  octaveCommand,
  volumeCommand,
  timbreCommand,
  lengthCommand,
  upperCaseNote,
  doubleAccidental,
  commentInBlock,
  spaceBeforeBrace,
  unusableDefinition,
  misspelledOpening,
  strayClosing,
  keywordInText,
  afterTrailer,
  lengthAfterClosing,
  fieldComma,
  openingInDirective,
  kindCount,  // not a kind: the number of kinds above; stays last
};

// One kind of warning as the user meets it.
struct WarningKindEntry {
  WarningKind kind;
  std::string_view name;         // as printed in brackets and given to --no-warn
  std::string_view description;  // what the kind is about, in one line
};

// Every kind, in the order of WarningKind: the one place a kind is named.
inline constexpr size_t kWarningKindCount = static_cast<size_t>(WarningKind::kindCount);
inline constexpr std::array<WarningKindEntry, kWarningKindCount> kWarningKinds = {{
    {WarningKind::unfinishedBlock, "unfinished-block",
     "no space after the block's number, or the block is never closed"},
    {WarningKind::closedEarly, "closed-early", "a block closed by other bytes than \"EKOF\""},
    {WarningKind::zeroBlock, "zero-block", "\"EK0\", which opens no block"},
    {WarningKind::definitionNumber, "definition-number", "a definition number outside 0 to 127"},
    {WarningKind::missingBrace, "missing-brace", "a definition field that took in a line end"},
    {WarningKind::undefinedDefinition, "undefined-definition", "a block that uses no defined slot"},
    {WarningKind::echoMode, "echo-mode", "an echo mode other than empty, 1, 2 or 3"},
    {WarningKind::redefinition, "redefinition", "a definition number defined again"},
    {WarningKind::writtenOpening, "written-opening", "an expansion that writes a block opening"},
    {WarningKind::octave, "octave", "the octave after a block differs from the block's own"},
    {WarningKind::lengthAfterNote, "length-after-note",
     "a length such as \"c8\" after a note in a block"},
    {WarningKind::sharp, "sharp", "a \"#\" such as \"c#\" after a note in a block"},
    {WarningKind::numberRunsOn, "number-runs-on",
     "a block number running on into its notes, as \"EK1c\""},
    {WarningKind::fieldSeparator, "field-separator", "a tab or \"|\" in a definition field"},
    {WarningKind::doubledLength, "doubled-length", "echo style 2 with a length2 such as \"8.\""},
    {WarningKind::misspelledClosing, "misspelled-closing", "\"ekof\" or \"EK OF\" read as notes"},
    {WarningKind::inComment, "in-comment", "a block opening or a definition after \";\""},
    {WarningKind::lineEnd, "line-end", "a line end dropped or copied inside a block"},
    {WarningKind::volumeAfterBlock, "volume-after-block",
     "notes after a block that play as echoes"},
    {WarningKind::writtenDefinition, "written-definition", "an expansion that writes \"@EK\""},
    {WarningKind::dotAfterNote, "dot-after-note", "a dot such as \"c.\" after a note in a block"},
    {WarningKind::tie, "tie", "a tie \"^\" or \"&\" after a note in a block"},
    {WarningKind::octaveCommand, "octave-command", "an \"o\" command between notes of a block"},
    {WarningKind::volumeCommand, "volume-command",
     "a \"v\" command in a block, overridden by the definition"},
    {WarningKind::timbreCommand, "timbre-command",
     "an \"@\" command in a block, overridden by the definition"},
    {WarningKind::lengthCommand, "length-command",
     "an \"l\" command in a block, overridden by the definition"},
    {WarningKind::upperCaseNote, "upper-case-note", "a note such as \"C\" in capitals in a block"},
    {WarningKind::doubleAccidental, "double-accidental", "a note such as \"d++\" in a block"},
    {WarningKind::commentInBlock, "comment-in-block", "a \";\" inside a block"},
    {WarningKind::spaceBeforeBrace, "space-before-brace",
     "a definition with no space before its \"{\""},
    {WarningKind::unusableDefinition, "unusable-definition",
     "a definition numbered 0 or without a number"},
    {WarningKind::misspelledOpening, "misspelled-opening",
     "\"ek1\", \"Ek1\" or \"EK 1\", which open no block"},
    {WarningKind::strayClosing, "stray-closing", "an \"EKOF\" that closes no block"},
    {WarningKind::keywordInText, "keyword-in-text",
     "an \"@EK\" inside other text, turned into \";;;\""},
    {WarningKind::afterTrailer, "after-trailer",
     "text after the trailer of an earlier run, inside its comment"},
    {WarningKind::lengthAfterClosing, "length-after-closing",
     "a length, dot or tie right after \"EKOF\", on the block's last echo note"},
    {WarningKind::fieldComma, "field-comma",
     "commas or semicolons between a definition's fields, as \"{ 8, 16 }\""},
    {WarningKind::openingInDirective, "opening-in-directive",
     "a block opening inside a \"#\" directive line"},
}};

// The table holds each kind once, at the kind's own index: a kind added to
// the enum without its entry, or out of order, does not compile.
constexpr bool listsEveryKindInOrder() {
  for (size_t index = 0; index < kWarningKinds.size(); ++index) {
    if (static_cast<size_t>(kWarningKinds[index].kind) != index) return false;
    if (kWarningKinds[index].name.empty() || kWarningKinds[index].description.empty()) return false;
  }
  return true;
}
static_assert(listsEveryKindInOrder(), "kWarningKinds must list every WarningKind, in order");

// The short name of a kind, such as "octave".
std::string_view warningKindName(WarningKind kind);

// Every kind's short name, in the order of the kinds.
const std::vector<std::string_view>& warningKindNames();

// The kind with the short name `name`, or none.
std::optional<WarningKind> warningKindNamed(std::string_view name);

// A replacement of the song's bytes from `start` up to `end` (file offsets,
// `end` excluded; equal for an insertion) by `text`: one edit of a fix.
struct TextReplacement {
  int64_t start = 0;
  int64_t end = 0;
  std::string text;
  bool operator==(const TextReplacement&) const = default;
};

// One edit of a warning's fix, held relative to the warning's place, so
// that warnings that say the same and fix alike at other places share it.
struct RelativeReplacement {
  int32_t startFromPlace = 0;
  int32_t endFromPlace = 0;
  std::string_view text;
};

// What a warning covers beyond its place and how to fix it, as a check
// gives it to WarningList::add. Without it a warning covers the one byte at
// its place (none at the end of the text) and has no fix. The fix's edits
// are made only where the message says exactly what to write; they never
// overlap one another.
struct WarningExtent {
  int64_t length = 1;  // bytes covered from the place on
  std::vector<TextReplacement> fix;
};

// One warning about a place in the song as it was read, as a PlacedWarnings
// gives it: its place, its kind and its words, the bytes it covers and its
// fix.
struct Warning {
  int32_t fileOffset = 0;  // byte offset in the file; a text stays below 2^31 bytes
  int32_t line = 1;        // from 1
  int32_t column = 1;      // from 1, counting bytes
  WarningKind kind = WarningKind::unfinishedBlock;
  // Two warnings of one list with the same number have the same words and
  // kind: a printer that has written them once can write them again.
  uint32_t messageNumber = 0;
  std::string_view messageText;
  // The file offset just past the bytes the warning covers: the warning's
  // range runs from fileOffset up to it.
  int32_t rangeEnd = 0;
  // The edits of its fix, relative to fileOffset; empty: it has none.
  std::span<const RelativeReplacement> relativeFix;

  std::string_view message() const { return messageText; }
  // The edits of the fix at their file offsets, in the order of the song.
  std::vector<TextReplacement> fix() const;
  // warningKindName(kind), as printed in brackets.
  std::string_view kindName() const { return warningKindName(kind); }
};

// The words of a warning: either text fixed in the program, a string literal,
// which is never copied (the constructor takes only a constant, so nothing
// that could go away), or text made for the warning, which the list copies.
class WarningMessage {
 public:
  consteval WarningMessage(const char* fixedText) : text_(fixedText), fixed_(true) {}
  WarningMessage(const std::string& madeText) : text_(madeText), fixed_(false) {}

  std::string_view text() const { return text_; }
  bool fixed() const { return fixed_; }

 private:
  std::string_view text_;
  bool fixed_;
};

// Message texts made for warnings, each kept once however many warnings use
// it, at addresses that stay put while the keeper is moved.
class MessageTexts {
 public:
  // The kept copy of `text`: the one kept before, if any.
  std::string_view keep(std::string_view text);
  // Forgets how to find the texts kept (they stay): no more are kept.
  void stopKeeping() { kept_ = {}; }

 private:
  std::vector<std::unique_ptr<char[]>> pieces_;
  size_t pieceSize_ = 0;  // of the last piece
  size_t pieceUsed_ = 0;  // bytes of it taken
  std::unordered_set<std::string_view> kept_;
};

// The warnings of one song in the order of their places in the file, with
// their lines and columns, and the texts of their messages.
//
// A song may have millions of warnings, so each is held in 8 bytes: its
// place in the file and the number of its message (words and kind) in a
// table of the different messages. Lines are held once for each run of
// warnings on one line, and a warning's line and column are found from its
// run as it is read. A song whose every line warns once holds 20 bytes a
// warning; one that warns a million times on a line, 8.
class PlacedWarnings {
 public:
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Warning;
    using difference_type = std::ptrdiff_t;
    using reference = Warning;
    using pointer = void;
    Iterator() = default;
    Warning operator*() const { return warnings_->warningAt(index_, run_); }
    Iterator& operator++() {
      ++index_;
      while (run_ + 1 < warnings_->lineRuns_.size() && warnings_->lineRuns_[run_ + 1].firstWarning <= index_) {
        ++run_;
      }
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    friend class PlacedWarnings;
    Iterator(const PlacedWarnings* warnings, size_t index) : warnings_(warnings), index_(index) {}
    const PlacedWarnings* warnings_ = nullptr;
    size_t index_ = 0;
    size_t run_ = 0;  // the line run that holds index_, while index_ < size()
  };

  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }
  size_t size() const { return held_.size(); }
  bool empty() const { return held_.empty(); }
  // The warning at `index`, below size().
  Warning operator[](size_t index) const;

 private:
  friend class WarningList;
  struct HeldWarning {
    int32_t fileOffset;
    uint32_t messageNumber;
  };
  struct MessageEntry {
    const char* text;
    uint32_t length;
    WarningKind kind;
    int32_t rangeLength;    // the bytes covered from the place on
    uint32_t firstFixEdit;  // in fixEdits_
    uint32_t fixEditCount;
  };
  // Warnings from `firstWarning` on, up to the next run's first, stand on
  // one line.
  struct LineRun {
    uint32_t firstWarning;
    int32_t line;
    int32_t lineStart;  // the file offset of the line's first byte
  };
  static_assert(sizeof(HeldWarning) == 8 && sizeof(LineRun) == 12, "warnings are held by the million");
  Warning warningAt(size_t index, size_t run) const;

  // Grow without copying the warnings held: millions are not copied again
  // and again as they come, nor held twice at once.
  PageList<HeldWarning> held_;
  PageList<LineRun> lineRuns_;
  std::vector<MessageEntry> messages_;
  // The edits of every different fix, each fix's edits together.
  std::vector<RelativeReplacement> fixEdits_;
  MessageTexts texts_;
};

inline Warning PlacedWarnings::warningAt(size_t index, size_t run) const {
  const HeldWarning& held = held_[index];
  const LineRun& lineRun = lineRuns_[run];
  const MessageEntry& message = messages_[held.messageNumber];
  Warning warning;
  warning.fileOffset = held.fileOffset;
  warning.line = lineRun.line;
  warning.column = held.fileOffset - lineRun.lineStart + 1;
  warning.kind = message.kind;
  warning.messageNumber = held.messageNumber;
  warning.messageText = std::string_view(message.text, message.length);
  warning.rangeEnd = held.fileOffset + message.rangeLength;
  if (message.fixEditCount > 0) {
    warning.relativeFix = std::span<const RelativeReplacement>(
        fixEdits_.data() + message.firstFixEdit, message.fixEditCount);
  }
  return warning;
}

// Collects warnings and places them by line and column in the file text they
// were given. Stages that may warn take a
// pointer to a list and stay silent when it is null. It keeps no table of the
// file's lines: lines are counted by scans that move on from the last place
// asked about, since the places come nearly in file order.
class WarningList {
 public:
  explicit WarningList(std::string_view fileText);

  // Adds a warning, unless its kind is silenced. It covers the byte at its
  // place, and has no fix.
  void add(WarningKind kind, int64_t fileOffset, WarningMessage message);
  // Adds a warning that covers `extent.length` bytes from its place (as many
  // as the text holds) and is fixed by `extent.fix`, unless its kind is
  // silenced.
  void add(WarningKind kind, int64_t fileOffset, WarningMessage message,
           const WarningExtent& extent);

  // Drops every later warning of `kind`.
  void silence(WarningKind kind);

  // "line 3, column 1", for messages that name a second place.
  std::string placeText(int64_t fileOffset) const;

  // True when a ";" stands before `fileOffset` on its line in the file as it
  // was given to the list (before any definition became a comment).
  bool isInComment(int64_t fileOffset) const;

  // True when the line of `fileOffset` begins with "#" (past blanks, and
  // past UTF-8's mark on the first line): a directive, such as "#TITLE".
  bool isInDirective(int64_t fileOffset) const;

  // Records that the "@EK" at `fileOffset` was overwritten with ";;;" in the
  // text the list was given (which it reads as it goes): those ";" were not
  // in the file. Offsets come in increasing order.
  void keywordOverwritten(int64_t fileOffset);
  // Writes "@EK" back over each keyword recorded as overwritten, in
  // `fileText`, the text the list was given (or the same text moved): the
  // file as it was read.
  void restoreKeywords(std::string& fileText) const;

  // The warnings in the order of their places in the file, with their lines
  // and columns, leaving the list empty; warnings at the same place keep the
  // order in which they were added.
  PlacedWarnings takeSorted();

 private:
  // A place in the file and what is known there: its line, where the line
  // starts and ends (its "\n", or the end of the text; -1: not looked for
  // yet), and the line's first ";" before the place (-1: none).
  struct LineCursor {
    int64_t offset = 0;
    int64_t line = 1;
    int64_t lineStart = 0;
    int64_t lineEnd = -1;
    int64_t firstSemicolon = -1;
  };
  // What a move of the cursor keeps up to date: lines only, or the line's
  // first ";" as well.
  enum class Scan { linesOnly, linesAndSemicolons };
  // Moves `cursor` to `fileOffset`: forward by a scan of the bytes between;
  // back within the line at once; back past its start by a scan to the start
  // of the place's line and a count of the line ends passed. With
  // Scan::linesOnly, the cursor's firstSemicolon is left unknown.
  void moveTo(LineCursor& cursor, int64_t fileOffset, Scan scan) const;

  // The first ";" from `from` up to `end` that the file held, or -1.
  int64_t findSemicolon(int64_t from, int64_t end) const;

  // The number of the message of `kind` with the words `text`, whose
  // address identifies it (a literal of the program, or a kept copy), in
  // the table of messages; added to the table if it is not there.
  // `rangeLength` and `fixNumber` (0: no fix; else from fixNumber()) are
  // part of the message, the one byte and 0 being the common case.
  uint32_t messageNumber(WarningKind kind, std::string_view text, int32_t rangeLength = 1,
                         uint32_t fixNumber = 0);

  // The number, from 1, of the fix `fix` relative to `fileOffset`, its edits
  // kept in the table of fixes if they are not there.
  uint32_t fixNumber(int64_t fileOffset, const std::vector<TextReplacement>& fix);

  struct MessageKey {
    const char* text;
    size_t length;
    WarningKind kind;
    int32_t rangeLength;
    uint32_t fixNumber;
    bool operator==(const MessageKey&) const = default;
  };
  struct MessageKeyHash {
    size_t operator()(const MessageKey& key) const;
  };

  std::string_view fileText_;
  mutable LineCursor cursor_;  // where the last place asked about was
  std::vector<int32_t> overwrittenKeywords_;  // a text stays below 2^31 bytes
  PlacedWarnings placed_;  // the warnings so far, not yet placed
  std::vector<bool> silenced_;  // by kind
  std::unordered_map<MessageKey, uint32_t, MessageKeyHash> messageNumbers_;
  // Each different fix (its edits written out as bytes) and its number, and
  // where its edits stand in the table of fixes.
  struct FixEdits {
    uint32_t first;
    uint32_t count;
  };
  std::unordered_map<std::string, uint32_t> fixNumbers_;
  std::vector<FixEdits> fixes_{FixEdits{0, 0}};  // number 0: no fix
  // The last message of each kind, found again without a search: a kind
  // mostly says one thing, again and again.
  struct LastMessage {
    const char* text = nullptr;
    size_t length = 0;
    int32_t rangeLength = 0;
    uint32_t fixNumber = 0;
    uint32_t number = 0;
  };
  std::array<LastMessage, kWarningKindCount> lastMessages_{};
};

// A short piece of text fit for a message, as the composer wrote it: valid
// UTF-8 (Japanese, accents) stands as it is; line ends, tabs, backslashes,
// control characters (C0, DEL, C1), the marks that turn the direction of
// text and every byte that is no UTF-8 are written visibly (\n, \r, \t, \\,
// \xNN, each byte of a character), so that no two texts look alike, and a
// text longer than `limit` bytes is cut, never inside a character, and ends
// with "...".
std::string visibleText(std::string_view text, size_t limit = 40);

// visibleText(text) in double quotes, as messages name a piece of the song.
std::string quotedText(std::string_view text);

}  // namespace quilvane

#endif
