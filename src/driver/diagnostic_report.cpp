#include "driver/diagnostic_report.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <optional>
#include <cstring>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/shown_character.h"
#include "driver/files/message_text.h"

namespace quilvane {

namespace {

// Keeps the keys in the order GCC writes them, which a reader skimming the
// document expects.
using Json = nlohmann::ordered_json;

Json diagnostic(const char* kind, const std::string& message) {
  Json entry;
  entry["kind"] = kind;
  entry["message"] = message;
  return entry;
}

// Appends a string as JSON, in quotes and escaped; bytes that are not UTF-8
// are replaced, since a file name is whatever bytes the file system holds.
// Printable ASCII, which nearly every message is, needs only its quotes and
// backslashes escaped, as the library does it; any other string is the
// library's to escape.
void appendDumped(std::string& text, std::string_view value) {
  const size_t before = text.size();
  text += '"';
  size_t runStart = 0;  // the bytes from here on are not written yet
  for (size_t at = 0; at < value.size(); ++at) {
    const char byte = value[at];
    if (byte < 0x20 || byte >= 0x7f) {
      text.resize(before);
      text += Json(value).dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
    }
    if (byte == '"' || byte == '\\') {
      text.append(value.substr(runStart, at - runStart));
      text += '\\';
      runStart = at;
    }
  }
  text.append(value.substr(runStart));
  text += '"';
}

// Standard error is unbuffered, and a song can have millions of warnings:
// their text is gathered and written in pieces of about 64 KiB, each ending
// where a diagnostic ends. A diagnostic is copied straight into the room the
// writer gives, with no string made for it alone.
//
// In json form the writer says when the document's "[" reached the stream:
// only then is it open, so that a run that runs out of memory with a piece
// still held never writes a document that begins with ",".
class PieceWriter {
 public:
  PieceWriter(std::ostream& out, bool* documentOpen)
      : out_(out), documentOpen_(documentOpen), buffer_(kPieceSize + 4096) {}

  // Room for at least `length` bytes of one diagnostic, to be given back by
  // `wrote` with the end of what was written.
  char* room(size_t length) {
    if (buffer_.size() - used_ < length) buffer_.resize(std::max(buffer_.size() * 2, used_ + length));
    return buffer_.data() + used_;
  }
  void wrote(const char* end) {
    used_ = static_cast<size_t>(end - buffer_.data());
    if (used_ >= kPieceSize) flush();
  }
  void flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(used_));
    if (documentOpen_ != nullptr && used_ != 0) *documentOpen_ = true;
    used_ = 0;
  }

 private:
  static constexpr size_t kPieceSize = 64 * 1024;
  std::ostream& out_;
  bool* documentOpen_;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

// Copies `piece` to `at` and gives the end of the copy.
char* put(char* at, std::string_view piece) {
  std::memcpy(at, piece.data(), piece.size());
  return at + piece.size();
}

// The writes below move bytes in strides of this many, and may write up to
// this many past a diagnostic's end, into room the writer is asked for.
constexpr size_t kStride = 16;

// A text made once and copied into millions of diagnostics (a line's
// "FILE:LINE:", a message's words): it keeps kStride readable bytes after its
// end, so that a copy is whole strides, with no call and no test of its size
// past the first. A copy of a 90-byte message is six 16-byte moves.
class StridedText {
 public:
  StridedText& assign(std::string_view text) {
    bytes_.assign(text.begin(), text.end());
    size_ = text.size();
    bytes_.resize(size_ + kStride);
    return *this;
  }
  size_t size() const { return size_; }
  char* putAt(char* at) const { return putPrefixAt(at, size_); }
  // The first `length` bytes (at most size()), in the same strides.
  char* putPrefixAt(char* at, size_t length) const {
    for (size_t offset = 0; offset < length; offset += kStride) {
      std::memcpy(at + offset, bytes_.data() + offset, kStride);
    }
    return at + length;
  }

 private:
  std::vector<char> bytes_;
  size_t size_ = 0;
};

// The decimal digits of a line or a column (from 1) at `at`; gives their end.
constexpr size_t kMostDigits = 10;
char* putNumber(char* at, int32_t number) {
  return std::to_chars(at, at + kMostDigits, number).ptr;
}

// The decimal digits of a number that mostly grows by a little from one
// number to the next, as the columns of the warnings on a line do. Up to
// eight digits are kept as the bytes of one 64-bit word, the first digit in
// its lowest byte (its first byte in memory), so that a small step is added
// in a register, carrying, and the digits are put down with one 8-byte
// store: no digit is divided out, and no store waits for bytes written one
// at a time just before (a 16-byte read of digits written a byte at a time
// stalled the store-to-load forwarding at every warning). Over 41 + 3:
//
//   word, bytes from the lowest   '4' '1'   (count 2)
//   add 3 to byte 1               '4' '4'
// and over 49 + 3:               '4' '<'   ('9' + 3 passes '9')
//   less 10 there, 1 more before  '5' '2'
//
// A carry past the first digit, a step back or a step of 10 or more makes the
// digits anew; so do numbers of more than eight digits, each time.
class RisingNumber {
 public:
  // Puts the digits of `number` (at least 1) at `at`, writing up to kStride
  // bytes; gives the end of the digits.
  // Called for every warning: inlined, it keeps the word in a register.
  __attribute__((always_inline)) char* putDigitsAt(char* at, int32_t number) {
    const auto wanted = static_cast<uint32_t>(number);
    if (wanted >= kNineDigits) {
      count_ = 0;  // none kept: the next number is made anew
      return std::to_chars(at, at + kMostDigits, wanted).ptr;
    }
    if (count_ == 0 || wanted < value_ || wanted - value_ >= 10 || !add(wanted - value_)) {
      remake(wanted);
    }
    value_ = wanted;
    std::memcpy(at, &word_, sizeof word_);
    return at + count_;
  }

 private:
  static_assert(std::endian::native == std::endian::little, "the first digit is the lowest byte");
  static constexpr size_t kWordDigits = sizeof(uint64_t);
  static constexpr uint32_t kNineDigits = 100000000;  // the first number the word cannot hold

  // Adds `step` (below 10) to the last of at most eight digits and carries;
  // false when a carry passes the first digit.
  bool add(uint32_t step) {
    size_t digit = count_ - 1;
    word_ += uint64_t{step} << (8 * digit);
    while (((word_ >> (8 * digit)) & 0xff) > '9') {
      if (digit == 0) return false;
      word_ -= uint64_t{10} << (8 * digit);
      --digit;
      word_ += uint64_t{1} << (8 * digit);
    }
    return true;
  }
  void remake(uint32_t number) {
    char digits[kMostDigits + kWordDigits] = {};
    count_ = static_cast<size_t>(std::to_chars(digits, digits + kMostDigits, number).ptr - digits);
    std::memcpy(&word_, digits, sizeof word_);
  }

  uint64_t word_ = 0;
  size_t count_ = 0;  // none yet
  uint32_t value_ = 0;
};

// GCC's colours, each a "select graphic rendition" followed by "erase in
// line" as GCC writes them, and the end of a coloured stretch.
constexpr std::string_view kColourLocation = "\33[01m\33[K";
constexpr std::string_view kColourWarning = "\33[01;35m\33[K";
constexpr std::string_view kColourError = "\33[01;31m\33[K";
constexpr std::string_view kColourCaret = "\33[01;32m\33[K";
constexpr std::string_view kColourFix = "\33[32m\33[K";
constexpr std::string_view kColourEnd = "\33[m\33[K";

// How one character of a source line is shown.
struct ShownCharacter {
  enum How : uint8_t { asItStands, tab, escapedByte };
  uint8_t length;  // bytes of the line it takes
  uint8_t width;   // columns of the terminal it takes
  How how;
};

constexpr int kTabStop = 8;  // GCC's -ftabstop

// The character of `line` at byte `at`, shown from display column `column`.
// Printable ASCII stands as it is; a tab reaches the next tab stop; valid
// UTF-8 stands as it is, as wide as a terminal shows it; a control
// character, a mark that turns the direction of text or a byte that is no
// UTF-8 is written as its bytes, "<xx>" each, as GCC writes them.
ShownCharacter readShownCharacter(std::string_view line, size_t at, int32_t column) {
  const auto first = static_cast<unsigned char>(line[at]);
  if (first >= 0x20 && first < 0x7f) return {1, 1, ShownCharacter::asItStands};
  if (first == '\t')
    return {1, static_cast<uint8_t>(kTabStop - column % kTabStop), ShownCharacter::tab};
  // The same rule as the characters quoted in messages: one reading of UTF-8.
  const DecodedCharacter character = decodeShownCharacter(line.substr(at));
  if (character.length != 0) {
    return {static_cast<uint8_t>(character.length),
            static_cast<uint8_t>(characterWidth(character.code)), ShownCharacter::asItStands};
  }
  return {1, 4, ShownCharacter::escapedByte};
}

inline bool isPrintableAscii(char byte) {
  return static_cast<unsigned char>(byte) >= 0x20 && static_cast<unsigned char>(byte) < 0x7f;
}

// A place in a line: the byte it starts at, and the display column there
// (from 0).
struct LinePlace {
  size_t byte = 0;
  int32_t column = 0;
};

// One source line as it is shown under its warnings, with the place where
// the last one stood: the warnings of a line come in the order of their
// columns, so each display column is found by reading on from the last
// (a line of 16 MB with a million warnings is read once), and the shown
// text is made once for all the warnings it shows.
class ShownLine {
 public:
  // The bytes of the line shown, without its line end.
  size_t lineLength() const { return line_.size(); }

  // `lineText` without its line end.
  void start(std::string_view lineText, int32_t lineNumber, const DiagnosticDisplay& display) {
    if (!lineText.empty() && lineText.back() == '\r') lineText.remove_suffix(1);
    line_ = lineText;
    width_ = std::max(display.shownLineWidth, 8);
    caret_ = {};
    window_ = {};
    windowStart_ = -1;
    char digits[kNumberDigits];
    const auto digitsEnd = std::to_chars(digits, digits + kNumberDigits, lineNumber).ptr;
    const auto count = static_cast<size_t>(digitsEnd - digits);
    // GCC's margin: the number right-aligned in at least five columns.
    const size_t numberWidth = std::max<size_t>(count, 5);
    gutter_.assign(numberWidth - count, ' ').append(digits, digitsEnd).append(" |");
    blankGutter_.assign(numberWidth + 1, ' ').append("|");
    // Whether the whole line fits the width: read no further than needed.
    LinePlace place;
    while (place.byte < line_.size() && place.column <= width_) step(place);
    fits_ = place.column <= width_;
    caretPad_.assign(
        std::string(blankGutter_).append(" ").append(static_cast<size_t>(width_) + 1, ' '));
  }

  // The display column (from 0) of the byte column `byteColumn` (from 1):
  // where the character that holds that byte starts; past the line's end,
  // a column a byte. Reads on from the last column asked for, or from the
  // line's start when it comes before it.
  int32_t columnOf(int32_t byteColumn) {
    const auto target = static_cast<size_t>(std::max(byteColumn, 1) - 1);
    if (target < caret_.byte) caret_ = {};
    return advance(caret_, target);
  }
  // The same, without moving the place kept: for the end of a range and
  // the fixes, which stand after the caret.
  int32_t columnAhead(int32_t byteColumn) const {
    LinePlace place = caret_;
    const auto target = static_cast<size_t>(std::max(byteColumn, 1) - 1);
    if (target < place.byte) place = {};
    return advance(place, target);
  }

  // The first display column shown for a caret at `column`: 0 when the line
  // fits; otherwise windows of the width start every half width, and the one
  // taken holds the caret between a quarter and three quarters of its width,
  // so that the warnings of a stretch share it.
  int32_t windowStartFor(int32_t column) const {
    if (fits_) return 0;
    const int32_t half = width_ / 2;
    const int32_t quarter = width_ / 4;
    if (column < quarter) return 0;
    return (column - quarter) / half * half;
  }

  // "    2 | " and the shown part of the line from display column
  // `windowStart`, and its line end: made again only when the window moves.
  const StridedText& sourceBlock(int32_t windowStart) {
    if (windowStart != windowStart_) {
      std::string text = gutter_;
      std::string shown;
      if (windowStart < window_.column) window_ = {};
      while (window_.byte < line_.size() && window_.column < windowStart) {
        LinePlace next = window_;
        step(next);
        if (next.column > windowStart) {
          // A wide character or a tab cut by the window's start: its part
          // inside is blank.
          shown.append(static_cast<size_t>(next.column - windowStart), ' ');
          window_ = next;
          break;
        }
        window_ = next;
      }
      LinePlace place = window_;
      const int32_t windowEnd = windowStart + width_;
      while (place.byte < line_.size()) {
        // Printable ASCII, most of a song, is copied a run at a time.
        size_t runEnd = place.byte;
        const size_t most = place.byte + static_cast<size_t>(std::max(windowEnd - place.column, 0));
        while (runEnd < line_.size() && runEnd < most && isPrintableAscii(line_[runEnd])) ++runEnd;
        if (runEnd != place.byte) {
          shown.append(line_.substr(place.byte, runEnd - place.byte));
          place.column += static_cast<int32_t>(runEnd - place.byte);
          place.byte = runEnd;
          continue;
        }
        if (place.byte >= line_.size()) break;
        const ShownCharacter character = readShownCharacter(line_, place.byte, place.column);
        if (place.column + character.width > windowEnd) break;
        appendShown(shown, place.byte, character);
        place.byte += character.length;
        place.column += character.width;
      }
      if (!shown.empty()) text.append(" ").append(shown);
      text += '\n';
      source_.assign(text);
      windowStart_ = windowStart;
    }
    return source_;
  }

  // "      | " and blanks up to the caret at display column `offset` of the
  // window, taken from `padding()` as `paddingLength(offset)` bytes.
  const StridedText& padding() const { return caretPad_; }
  size_t paddingLength(int32_t offset) const {
    return blankGutter_.size() + 1 + static_cast<size_t>(std::clamp(offset, 0, width_));
  }
  const std::string& blankGutter() const { return blankGutter_; }
  int32_t width() const { return width_; }

 private:
  static constexpr size_t kNumberDigits = 12;

  void step(LinePlace& place) const {
    if (isPrintableAscii(line_[place.byte])) {
      ++place.byte;
      ++place.column;
      return;
    }
    const ShownCharacter character = readShownCharacter(line_, place.byte, place.column);
    place.byte += character.length;
    place.column += character.width;
  }
  int32_t advance(LinePlace& place, size_t target) const {
    while (place.byte < target && place.byte < line_.size()) {
      if (isPrintableAscii(line_[place.byte])) {
        ++place.byte;
        ++place.column;
        continue;
      }
      const ShownCharacter character = readShownCharacter(line_, place.byte, place.column);
      if (place.byte + character.length > target) break;  // the target is inside it
      place.byte += character.length;
      place.column += character.width;
    }
    if (target > place.byte && place.byte >= line_.size()) {
      return place.column + static_cast<int32_t>(target - place.byte);
    }
    return place.column;
  }
  void appendShown(std::string& shown, size_t at, const ShownCharacter& character) const {
    switch (character.how) {
      case ShownCharacter::asItStands: shown.append(line_.substr(at, character.length)); break;
      case ShownCharacter::tab: shown.append(character.width, ' '); break;
      case ShownCharacter::escapedByte: {
        static constexpr char kHex[] = "0123456789abcdef";
        const auto byte = static_cast<unsigned char>(line_[at]);
        shown += '<';
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0xF];
        shown += '>';
        break;
      }
    }
  }

  std::string_view line_;
  int32_t width_ = DiagnosticDisplay::kShownLineWidth;
  bool fits_ = true;
  LinePlace caret_;
  LinePlace window_;  // the first character shown in the window made last
  int32_t windowStart_ = -1;
  std::string gutter_;
  std::string blankGutter_;
  StridedText source_;
  StridedText caretPad_;
};

// The caret line's marks from the padding on: "^", "~" up to the range's
// end, and the line end, coloured where the display is.
void appendMarks(std::string& text, int32_t caretOffset, int32_t rangeEndOffset,
                 const DiagnosticDisplay& display) {
  if (display.colour) text.append(kColourCaret);
  text += '^';
  if (rangeEndOffset > caretOffset)
    text.append(static_cast<size_t>(rangeEndOffset - caretOffset), '~');
  if (display.colour) text.append(kColourEnd);
  text += '\n';
}

// The caret line and the fix lines of `marking` on `line`, after its
// source block.
void appendMarking(ShownLine& line, const SourceMarking& marking, const DiagnosticDisplay& display,
                   std::string& text) {
  const int32_t caret = line.columnOf(marking.caretColumn);
  const int32_t windowStart = line.windowStartFor(caret);
  const int32_t windowEnd = windowStart + line.width();
  const StridedText& source = line.sourceBlock(windowStart);
  const auto appendStrided = [&text](const StridedText& strided, size_t length) {
    const size_t before = text.size();
    text.resize(before + length + kStride);
    strided.putPrefixAt(text.data() + before, length);
    text.resize(before + length);
  };
  appendStrided(source, source.size());
  const int32_t caretOffset = std::min(caret, windowEnd) - windowStart;
  int32_t rangeEndOffset = caretOffset;
  if (marking.rangeEndColumn && *marking.rangeEndColumn > marking.caretColumn) {
    // Under the last byte's character, to its last column.
    const int32_t lastByte = *marking.rangeEndColumn;
    const int32_t after = line.columnAhead(lastByte + 1);
    const int32_t last = std::max(after - 1, line.columnAhead(lastByte));
    rangeEndOffset = std::min(last, windowEnd - 1) - windowStart;
  }
  appendStrided(line.padding(), line.paddingLength(caretOffset));
  appendMarks(text, caretOffset, rangeEndOffset, display);
  for (const SourceMarking::FixText& fix : marking.fixes) {
    const int32_t column = line.columnAhead(fix.column);
    text.append(line.blankGutter()).append(" ");
    text.append(static_cast<size_t>(std::clamp(column - windowStart, 0, line.width())), ' ');
    if (display.colour) text.append(kColourFix);
    text.append(visibleText(fix.text, fix.text.size()));
    if (display.colour) text.append(kColourEnd);
    text += '\n';
  }
}

// The line of the song text that holds the byte at `lineStart`, without its
// line end.
std::string_view lineAt(std::string_view songText, size_t lineStart) {
  if (lineStart > songText.size()) return {};
  const size_t end = songText.find('\n', lineStart);
  return songText.substr(lineStart,
                         (end == std::string_view::npos ? songText.size() : end) - lineStart);
}

void endDiagnostic(Json& entry, Json locations) {
  entry["locations"] = std::move(locations);
  entry["children"] = Json::array();
  entry["column-origin"] = 1;
}

// A place in the song as diagnostics name it: a line and a byte column,
// both from 1.
struct SongPlace {
  int32_t line = 1;
  int32_t column = 1;
};

// The place of the file offset `offset`, found from `warning`'s own place by
// reading the song's text between the two: a fix or the end of a range
// mostly stands a few bytes from its warning. Without the text (a report
// given none), no line end is taken to stand between them.
SongPlace placeOf(std::string_view songText, const Warning& warning, int64_t offset) {
  int64_t lineStart = warning.fileOffset - (warning.column - 1);
  int32_t line = warning.line;
  if (!songText.empty()) {
    offset = std::clamp<int64_t>(offset, 0, static_cast<int64_t>(songText.size()));
    if (offset > warning.fileOffset) {
      const char* const from = songText.data() + warning.fileOffset;
      for (const char* at = from; at != songText.data() + offset; ++at) {
        if (*at == '\n') {
          ++line;
          lineStart = at + 1 - songText.data();
        }
      }
    } else if (offset < lineStart) {
      const char* const from = songText.data() + offset;
      line -= static_cast<int32_t>(std::count(from, songText.data() + lineStart, '\n'));
      const size_t lineEnd = offset == 0 ? std::string_view::npos
                                         : songText.rfind('\n', static_cast<size_t>(offset - 1));
      lineStart = lineEnd == std::string_view::npos ? 0 : static_cast<int64_t>(lineEnd) + 1;
    }
  }
  return {line, static_cast<int32_t>(offset - lineStart + 1)};
}

// Appends `text` as Clang escapes the file name and the text of a
// parseable fix-it (raw_ostream::write_escaped, as GCC's
// print_escaped_string does too): "\\", "\"", "\n" and "\t", and every other
// byte that is not printable ASCII as a backslash and three octal digits,
// so that the line stays one line whatever the bytes.
void appendClangEscaped(std::string& text, std::string_view bytes) {
  for (const char byte : bytes) {
    switch (byte) {
      case '\\': text += "\\\\"; break;
      case '"': text += "\\\""; break;
      case '\n': text += "\\n"; break;
      case '\t': text += "\\t"; break;
      default: {
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x20 && value < 0x7f) {
          text += byte;
          break;
        }
        text += '\\';
        text += static_cast<char>('0' + ((value >> 6) & 7));
        text += static_cast<char>('0' + ((value >> 3) & 7));
        text += static_cast<char>('0' + (value & 7));
      }
    }
  }
}

// Appends Clang's parseable fix-it lines of `warning`, one for each edit of
// its fix: fix-it:"FILE":{LINE:COLUMN-LINE:COLUMN}:"TEXT", the edit's start
// and its end (the byte after the bytes replaced, as Clang counts it), both
// in bytes from 1. `escapedName` is the file's name, escaped.
void appendParseableFixits(std::string& text, std::string_view escapedName,
                           std::string_view songText, const Warning& warning) {
  for (const TextReplacement& edit : warning.fix()) {
    const SongPlace start = placeOf(songText, warning, edit.start);
    const SongPlace end = placeOf(songText, warning, edit.end);
    text.append("fix-it:\"").append(escapedName).append("\":{");
    text.append(std::to_string(start.line)).append(":").append(std::to_string(start.column));
    text.append("-").append(std::to_string(end.line)).append(":");
    text.append(std::to_string(end.column)).append("}:\"");
    appendClangEscaped(text, edit.text);
    text.append("\"\n");
  }
}

// Appends one place of the JSON form as GCC writes a location:
// {"file":...,"line":...,"column":...,"byte-column":...}, the column in
// bytes. `dumpedFile` is the file's name as a JSON string.
void appendJsonPlace(std::string& text, std::string_view dumpedFile, SongPlace place) {
  text.append("{\"file\":").append(dumpedFile).append(",\"line\":");
  text.append(std::to_string(place.line)).append(",\"column\":");
  text.append(std::to_string(place.column)).append(",\"byte-column\":");
  text.append(std::to_string(place.column)).append("}");
}

// Appends the "fixits" member of a warning's entry, as GCC writes its
// fix-it hints: an object for each edit, its "start", its "next" (the place
// just after the bytes it replaces) and its "string".
void appendJsonFixits(std::string& text, std::string_view dumpedFile, std::string_view songText,
                      const Warning& warning) {
  text.append(",\"fixits\":[");
  bool first = true;
  for (const TextReplacement& edit : warning.fix()) {
    text.append(first ? "{\"start\":" : ",{\"start\":");
    first = false;
    appendJsonPlace(text, dumpedFile, placeOf(songText, warning, edit.start));
    text.append(",\"next\":");
    appendJsonPlace(text, dumpedFile, placeOf(songText, warning, edit.end));
    text.append(",\"string\":");
    appendDumped(text, edit.text);
    text.append("}");
  }
  text.append("]");
}

// Written whole, with no memory taken, when there is none left.
constexpr const char kOutOfMemory[] = "out of memory; nothing is written";
constexpr const char kOutOfMemoryEntryHead[] = "{\"kind\":\"error\",\"message\":\"";
constexpr const char kOutOfMemoryEntryTail[] =
    "out of memory; nothing is written\","
    "\"locations\":[],\"children\":[],\"column-origin\":1}";

// A byte of a JSON string's contents, escaped as JSON needs, with no memory
// taken. Only what a message escape leaves is given: printable ASCII and
// well-formed UTF-8.
void putJsonStringByte(std::ostream& out, char byte) {
  if (byte == '"' || byte == '\\') out.put('\\');
  out.put(byte);
}

}  // namespace

int characterWidth(uint32_t code) {
  // The ranges of Unicode's East Asian Width table marked W (wide) and F
  // (fullwidth), merged where they touch, and the combining marks that take
  // no column of their own; the rest take one.
  struct Range {
    uint32_t first;
    uint32_t last;
  };
  static constexpr Range kCombining[] = {
      {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD},   {0x0610, 0x061A}, {0x064B, 0x065F},
      {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},   {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
      {0x200B, 0x200D}, {0x20D0, 0x20FF}, {0x302A, 0x302D},   {0x3099, 0x309A}, {0xFE00, 0xFE0F},
      {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
  };
  static constexpr Range kWide[] = {
      {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
      {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
      {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
      {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
      {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
      {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
      {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
      {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
      {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
      {0x3041, 0x3247},   {0x3250, 0x4DBF},   {0x4E00, 0xA4CF},   {0xA960, 0xA97F},
      {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
      {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF},
      {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
      {0x1F191, 0x1F19A}, {0x1F200, 0x1F202}, {0x1F210, 0x1F23B}, {0x1F240, 0x1F248},
      {0x1F250, 0x1F251}, {0x1F260, 0x1F265}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335},
      {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
      {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440},
      {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567},
      {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F},
      {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7},
      {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F93A},
      {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
      {0x30000, 0x3FFFD},
  };
  const auto within = [code](const auto& ranges) {
    const auto after =
        std::upper_bound(std::begin(ranges), std::end(ranges), code,
                         [](uint32_t wanted, const Range& range) { return wanted < range.first; });
    return after != std::begin(ranges) && code <= (after - 1)->last;
  };
  if (code < 0x300) return 1;
  if (within(kCombining)) return 0;
  return within(kWide) ? 2 : 1;
}

std::string shownSourceLines(std::string_view lineText, int32_t lineNumber,
                             const SourceMarking& marking, const DiagnosticDisplay& display) {
  ShownLine line;
  line.start(lineText, lineNumber, display);
  std::string text;
  appendMarking(line, marking, display, text);
  return text;
}

DiagnosticReport::DiagnosticReport(std::ostream& errors, bool json,
                                   const DiagnosticDisplay& display)
    : errors_(errors), json_(json), display_(display) {}

DiagnosticReport::~DiagnosticReport() = default;

// The document is the diagnostics' own dumps between "[", "," and "]", the
// bytes one dump of the whole array would give; each is written as it is
// made, so a run with millions of warnings holds one at a time. Bad UTF-8 is
// replaced rather than failing: a file name is whatever bytes the file
// system holds, and a message may quote them.
void DiagnosticReport::appendEntry(const Json& entry, std::string& text) {
  text += documentOpen_ ? ',' : '[';
  text += entry.dump(-1, ' ', false, Json::error_handler_t::replace);
  documentOpen_ = true;
}

void DiagnosticReport::outOfMemory(std::string_view songName) noexcept {
  try {
    if (!json_) {
      errors_ << "quilvane: ";
      escapeForMessage(songName, [this](char byte) { errors_.put(byte); });
      if (!songName.empty()) errors_ << ": ";
      errors_ << kOutOfMemory << "\n";
    } else {
      errors_ << (documentOpen_ ? ',' : '[') << kOutOfMemoryEntryHead;
      documentOpen_ = true;
      escapeForMessage(songName, [this](char byte) { putJsonStringByte(errors_, byte); });
      if (!songName.empty()) errors_ << ": ";
      errors_ << kOutOfMemoryEntryTail;
    }
  } catch (...) {
    // A stream that throws has nowhere else to say it.
  }
}

void DiagnosticReport::warnings(const std::string& songName, const PlacedWarnings& warnings,
                                std::string_view songText) {
  const std::string fileName = nameForMessage(songName);
  PieceWriter writer(errors_, json_ ? &documentOpen_ : nullptr);
  // Whether the document is open once what the writer holds is written.
  bool documentOpen = documentOpen_;
  if (json_) {
    // Every warning's entry has the same shape: only its strings and numbers
    // are written one by one, and the bytes around them are those the
    // library writes for that shape (the tests compare the two). A song's
    // warnings mostly come in runs that say the same: the entry up to the
    // line's digits is made once for each run.
    std::string file;
    appendDumped(file, fileName);
    std::string made;
    StridedText entryHead;  // from "{" to "\"line\":"
    std::optional<uint32_t> headMessage;  // the number of the message `entryHead` holds
    // The location's "start" and "finish" name the file again.
    StridedText startHead;
    startHead.assign("},\"start\":{\"file\":" + file + ",\"line\":");
    StridedText finishHead;
    finishHead.assign("},\"finish\":{\"file\":" + file + ",\"line\":");
    constexpr std::string_view kColumn = ",\"column\":";
    constexpr std::string_view kByteColumn = ",\"byte-column\":";
    constexpr std::string_view kLocationsEnd = "}}]";
    constexpr std::string_view kEntryEnd = ",\"children\":[],\"column-origin\":1}";
    RisingNumber column;
    std::string fixits;
    for (const Warning& warning : warnings) {
      if (headMessage != warning.messageNumber) {
        const bool asError = display_.errorKinds[static_cast<size_t>(warning.kind)];
        made.assign(asError ? "{\"kind\":\"error\",\"message\":"
                            : "{\"kind\":\"warning\",\"message\":");
        appendDumped(made, warning.message());
        made.append(",\"option\":");
        appendDumped(made, asError ? "-Werror=" + std::string(warning.kindName())
                                   : std::string(warning.kindName()));
        made.append(",\"locations\":[{\"caret\":{\"file\":").append(file).append(",\"line\":");
        entryHead.assign(made);
        headMessage = warning.messageNumber;
      }
      // GCC's finish is the range's last byte; the start is the caret.
      SongPlace finish{warning.line, warning.column};
      if (warning.rangeEnd - warning.fileOffset > 1) {
        finish = placeOf(songText, warning, warning.rangeEnd - 1);
      }
      fixits.clear();
      if (!warning.relativeFix.empty()) appendJsonFixits(fixits, file, songText, warning);
      char* at = writer.room(1 + entryHead.size() + startHead.size() + finishHead.size() +
                             3 * (kColumn.size() + kByteColumn.size()) + kLocationsEnd.size() +
                             fixits.size() + kEntryEnd.size() + 9 * kMostDigits + 2 * kStride);
      *at++ = documentOpen ? ',' : '[';
      documentOpen = true;
      // A place's line, then its column twice: columns are bytes.
      const auto putPlace = [&column](char* to, int64_t line, int64_t placeColumn) {
        to = putNumber(to, line);
        to = put(to, kColumn);
        to = column.putDigitsAt(to, placeColumn);
        to = put(to, kByteColumn);
        return column.putDigitsAt(to, placeColumn);
      };
      at = entryHead.putAt(at);
      at = putPlace(at, warning.line, warning.column);
      at = startHead.putAt(at);
      at = putPlace(at, warning.line, warning.column);
      at = finishHead.putAt(at);
      at = putPlace(at, finish.line, finish.column);
      at = put(at, kLocationsEnd);
      at = put(at, fixits);
      writer.wrote(put(at, kEntryEnd));
    }
    writer.flush();
    return;
  }
  // Warnings come in file order, many on one line and in runs that say the
  // same: "FILE:LINE:" is made once for each line, and the words after the
  // column once for each run. The source line under them is made once for
  // each line (once for each window of a very long one): a warning adds
  // only its caret line.
  const bool colour = display_.colour;
  const bool showCaret =
      display_.showCaret && !songText.empty() && songText.size() <= kMostShownSongLength;
  // Clang's fix-it lines, after all that shows the warning.
  std::string escapedName;
  if (display_.parseableFixits) appendClangEscaped(escapedName, songName);
  std::string fixits;
  StridedText head;
  std::optional<int32_t> headLine;  // the line `head` names
  StridedText words;
  std::optional<uint32_t> wordsMessage;  // the number of the message `words` holds
  std::string made;
  RisingNumber column;
  ShownLine shownLine;
  std::string caretEnd(colour ? std::string(kColourCaret) + "^" + std::string(kColourEnd) + "\n"
                              : "^\n");
  for (const Warning& warning : warnings) {
    if (headLine != warning.line) {
      char digits[kMostDigits];
      made.assign(colour ? kColourLocation : std::string_view());
      head.assign(made.append(fileName)
                      .append(":")
                      .append(digits, putNumber(digits, warning.line))
                      .append(":"));
      headLine = warning.line;
      if (showCaret) {
        const auto lineStart = static_cast<size_t>(warning.fileOffset - (warning.column - 1));
        shownLine.start(lineAt(songText, lineStart), warning.line, display_);
      }
    }
    if (wordsMessage != warning.messageNumber) {
      const bool asError = display_.errorKinds[static_cast<size_t>(warning.kind)];
      const std::string_view severity = asError ? "error: " : "warning: ";
      const std::string_view option = asError ? "-Werror=" : "";
      if (colour) {
        const std::string_view severityColour = asError ? kColourError : kColourWarning;
        made.assign(":")
            .append(kColourEnd)
            .append(" ")
            .append(severityColour)
            .append(severity)
            .append(kColourEnd);
        made.append(warning.message()).append(" [").append(severityColour).append(option);
        made.append(warning.kindName()).append(kColourEnd).append("]\n");
      } else {
        made.assign(": ").append(severity).append(warning.message()).append(" [").append(option);
        made.append(warning.kindName()).append("]\n");
      }
      words.assign(made);
      wordsMessage = warning.messageNumber;
    }
    fixits.clear();
    if (display_.parseableFixits && !warning.relativeFix.empty()) {
      appendParseableFixits(fixits, escapedName, songText, warning);
    }
    if (!showCaret) {
      // Each of the three copies may write a stride past its end.
      char* at = writer.room(head.size() + kMostDigits + words.size() + fixits.size() + kStride);
      at = head.putAt(at);
      at = column.putDigitsAt(at, warning.column);
      at = words.putAt(at);
      writer.wrote(put(at, fixits));
      continue;
    }
    if (warning.rangeEnd - warning.fileOffset > 1 || !warning.relativeFix.empty()) {
      // A range wider than a byte, or a fix: the general marking, with "~"
      // under the rest of the range on the warning's line and a line of
      // each edit's text that starts on it, under its place ("+" lines, as
      // GCC's fix-it hints).
      const int32_t lineStart = warning.fileOffset - (warning.column - 1);
      const int32_t lineEnd = lineStart + static_cast<int32_t>(shownLine.lineLength());
      SourceMarking marking;
      marking.caretColumn = warning.column;
      if (warning.rangeEnd - warning.fileOffset > 1) {
        marking.rangeEndColumn = std::min(warning.rangeEnd, lineEnd) - lineStart;
      }
      for (const TextReplacement& edit : warning.fix()) {
        if (edit.start < lineStart || edit.start > lineEnd || edit.text.empty()) continue;
        marking.fixes.push_back({static_cast<int32_t>(edit.start - lineStart) + 1, edit.text});
      }
      made.clear();
      appendMarking(shownLine, marking, display_, made);
      made += fixits;
      char* at = writer.room(head.size() + kMostDigits + words.size() + made.size() + kStride);
      at = head.putAt(at);
      at = column.putDigitsAt(at, warning.column);
      at = words.putAt(at);
      writer.wrote(put(at, made));
      continue;
    }
    const int32_t caret = shownLine.columnOf(warning.column);
    const int32_t windowStart = shownLine.windowStartFor(caret);
    const StridedText& source = shownLine.sourceBlock(windowStart);
    const size_t padding = shownLine.paddingLength(caret - windowStart);
    char* at = writer.room(head.size() + kMostDigits + words.size() + source.size() + padding +
                           caretEnd.size() + 2 * kStride);
    at = head.putAt(at);
    at = column.putDigitsAt(at, warning.column);
    at = words.putAt(at);
    at = source.putAt(at);
    at = shownLine.padding().putPrefixAt(at, padding);
    writer.wrote(put(at, caretEnd));
  }
  writer.flush();
}

void DiagnosticReport::error(const std::string& message) {
  if (json_) {
    // The message shown as the text form shows it: its names escaped the
    // one way (the JSON escapes are the document's own, on top).
    Json entry = diagnostic("error", nameForMessage(message));
    endDiagnostic(entry, Json::array());
    std::string text;
    appendEntry(entry, text);
    errors_ << text;
    return;
  }
  // One failure, one line, whatever bytes a file name in it holds.
  errors_ << "quilvane: " << nameForMessage(message) << "\n";
}

void DiagnosticReport::finish() {
  if (!json_) return;
  errors_ << (documentOpen_ ? "]\n" : "[]\n");
  errors_.flush();
  documentOpen_ = false;
}

}  // namespace quilvane
