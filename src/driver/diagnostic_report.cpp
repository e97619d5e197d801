#include "driver/diagnostic_report.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <optional>
#include <cstring>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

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
  char* putAt(char* at) const {
    for (size_t offset = 0; offset < size_; offset += kStride) {
      std::memcpy(at + offset, bytes_.data() + offset, kStride);
    }
    return at + size_;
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


void endDiagnostic(Json& entry, Json locations) {
  entry["locations"] = std::move(locations);
  entry["children"] = Json::array();
  entry["column-origin"] = 1;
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

DiagnosticReport::DiagnosticReport(std::ostream& errors, bool json) : errors_(errors), json_(json) {}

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

void DiagnosticReport::warnings(const std::string& songName, const PlacedWarnings& warnings) {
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
    constexpr std::string_view kColumn = ",\"column\":";
    constexpr std::string_view kByteColumn = ",\"byte-column\":";
    constexpr std::string_view kEntryEnd = "}}],\"children\":[],\"column-origin\":1}";
    RisingNumber column;
    for (const Warning& warning : warnings) {
      if (headMessage != warning.messageNumber) {
        made.assign("{\"kind\":\"warning\",\"message\":");
        appendDumped(made, warning.message());
        made.append(",\"option\":");
        appendDumped(made, warning.kindName());
        made.append(",\"locations\":[{\"caret\":{\"file\":").append(file).append(",\"line\":");
        entryHead.assign(made);
        headMessage = warning.messageNumber;
      }
      char* at = writer.room(1 + entryHead.size() + kColumn.size() + kByteColumn.size() + kEntryEnd.size() +
                             3 * kMostDigits + kStride);
      *at++ = documentOpen ? ',' : '[';
      documentOpen = true;
      at = entryHead.putAt(at);
      at = putNumber(at, warning.line);
      at = put(at, kColumn);
      at = column.putDigitsAt(at, warning.column);
      at = put(at, kByteColumn);
      at = column.putDigitsAt(at, warning.column);
      writer.wrote(put(at, kEntryEnd));
    }
    writer.flush();
    return;
  }
  // Warnings come in file order, many on one line and in runs that say the
  // same: "FILE:LINE:" is made once for each line, and the words after the
  // column once for each run.
  StridedText head;
  std::optional<int32_t> headLine;  // the line `head` names
  StridedText words;
  std::optional<uint32_t> wordsMessage;  // the number of the message `words` holds
  std::string made;
  RisingNumber column;
  for (const Warning& warning : warnings) {
    if (headLine != warning.line) {
      char digits[kMostDigits];
      head.assign(made.assign(fileName).append(":").append(digits, putNumber(digits, warning.line)).append(":"));
      headLine = warning.line;
    }
    if (wordsMessage != warning.messageNumber) {
      words.assign(made.assign(": warning: ")
                       .append(warning.message())
                       .append(" [")
                       .append(warning.kindName())
                       .append("]\n"));
      wordsMessage = warning.messageNumber;
    }
    // Each of the three copies may write a stride past its end.
    char* at = writer.room(head.size() + kMostDigits + words.size() + kStride);
    at = head.putAt(at);
    at = column.putDigitsAt(at, warning.column);
    writer.wrote(words.putAt(at));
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
