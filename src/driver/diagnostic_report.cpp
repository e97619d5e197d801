#include "driver/diagnostic_report.h"

#include <algorithm>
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
class PieceWriter {
 public:
  explicit PieceWriter(std::ostream& out) : out_(out), buffer_(kPieceSize + 4096) {}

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
    used_ = 0;
  }

 private:
  static constexpr size_t kPieceSize = 64 * 1024;
  std::ostream& out_;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

// Copies `piece` to `at` and gives the end of the copy.
char* put(char* at, std::string_view piece) {
  std::memcpy(at, piece.data(), piece.size());
  return at + piece.size();
}

// The decimal digits of a line or a column (from 1) at `at`; gives their end.
constexpr size_t kMostDigits = 10;
char* putNumber(char* at, int32_t number) {
  return std::to_chars(at, at + kMostDigits, number).ptr;
}

// The decimal digits of a number that mostly grows by a little from one
// number to the next, as the columns of the warnings on a line do: a small
// step is added to the digits already made, carrying, so that most steps
// change one digit and none divides.
class RisingNumber {
 public:
  std::string_view digits(int32_t number) {
    const auto wanted = static_cast<uint32_t>(number);
    if (start_ == kMostDigits || wanted < value_ || wanted - value_ > kLargestStep) {
      start_ = static_cast<size_t>(std::to_chars(digits_, digits_ + kMostDigits, wanted).ptr - digits_);
      std::memmove(digits_ + kMostDigits - start_, digits_, start_);
      start_ = kMostDigits - start_;
    } else {
      add(wanted - value_);
    }
    value_ = wanted;
    return {digits_ + start_, kMostDigits - start_};
  }

 private:
  static constexpr uint32_t kLargestStep = 99;
  // Adds `step` to the digits, from the last one on; a carry past the first
  // digit adds a new one in front (the numbers stay below 2^31, ten digits).
  void add(uint32_t step) {
    size_t at = kMostDigits;
    while (step != 0) {
      --at;
      if (at < start_) {
        start_ = at;
        digits_[at] = '0';
      }
      uint32_t sum = static_cast<uint32_t>(digits_[at] - '0') + step % 10;
      step /= 10;
      if (sum >= 10) {
        sum -= 10;
        ++step;
      }
      digits_[at] = static_cast<char>('0' + sum);
    }
  }

  char digits_[kMostDigits];
  size_t start_ = kMostDigits;  // the digits are digits_[start_] on; none yet
  uint32_t value_ = 0;
};

void endDiagnostic(Json& entry, Json locations) {
  entry["locations"] = std::move(locations);
  entry["children"] = Json::array();
  entry["column-origin"] = 1;
}

// Written whole, with no memory taken, when there is none left.
constexpr const char kOutOfMemory[] = "out of memory; nothing is written";
constexpr const char kOutOfMemoryEntry[] =
    "{\"kind\":\"error\",\"message\":\"out of memory; nothing is written\","
    "\"locations\":[],\"children\":[],\"column-origin\":1}";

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

void DiagnosticReport::outOfMemory() noexcept {
  try {
    if (!json_) {
      errors_ << "quilvane: " << kOutOfMemory << "\n";
    } else {
      errors_ << (documentOpen_ ? ',' : '[') << kOutOfMemoryEntry;
      documentOpen_ = true;
    }
  } catch (...) {
    // A stream that throws has nowhere else to say it.
  }
}

void DiagnosticReport::warnings(const std::string& fileName, const PlacedWarnings& warnings) {
  PieceWriter writer(errors_);
  if (json_) {
    // Every warning's entry has the same shape: only its strings and numbers
    // are written one by one, and the bytes around them are those the
    // library writes for that shape (the tests compare the two). A song's
    // warnings mostly come in runs that say the same: the entry up to the
    // line's digits is made once for each run.
    std::string file;
    appendDumped(file, fileName);
    std::string entryHead;  // from "{" to "\"line\":"
    std::optional<uint32_t> headMessage;  // the number of the message `entryHead` holds
    constexpr std::string_view kColumn = ",\"column\":";
    constexpr std::string_view kByteColumn = ",\"byte-column\":";
    constexpr std::string_view kEntryEnd = "}}],\"children\":[],\"column-origin\":1}";
    RisingNumber column;
    for (const Warning& warning : warnings) {
      if (headMessage != warning.messageNumber) {
        entryHead.assign("{\"kind\":\"warning\",\"message\":");
        appendDumped(entryHead, warning.message());
        entryHead.append(",\"option\":");
        appendDumped(entryHead, warning.kindName());
        entryHead.append(",\"locations\":[{\"caret\":{\"file\":").append(file).append(",\"line\":");
        headMessage = warning.messageNumber;
      }
      char* at = writer.room(1 + entryHead.size() + kColumn.size() + kByteColumn.size() + kEntryEnd.size() +
                             3 * kMostDigits);
      *at++ = documentOpen_ ? ',' : '[';
      at = put(at, entryHead);
      at = putNumber(at, warning.line);
      at = put(at, kColumn);
      const std::string_view columnDigits = column.digits(warning.column);
      at = put(at, columnDigits);
      at = put(at, kByteColumn);
      at = put(at, columnDigits);
      writer.wrote(put(at, kEntryEnd));
      documentOpen_ = true;
    }
    writer.flush();
    return;
  }
  // Warnings come in file order, many on one line and in runs that say the
  // same: "FILE:LINE:" is made once for each line, and the words after the
  // column once for each run.
  std::string head;
  std::optional<int32_t> headLine;  // the line `head` names
  std::string words;
  std::optional<uint32_t> wordsMessage;  // the number of the message `words` holds
  RisingNumber column;
  for (const Warning& warning : warnings) {
    if (headLine != warning.line) {
      char digits[kMostDigits];
      head.assign(fileName).append(":").append(digits, putNumber(digits, warning.line)).append(":");
      headLine = warning.line;
    }
    if (wordsMessage != warning.messageNumber) {
      words.assign(": warning: ").append(warning.message()).append(" [").append(warning.kindName()).append("]\n");
      wordsMessage = warning.messageNumber;
    }
    char* at = writer.room(head.size() + kMostDigits + words.size());
    at = put(at, head);
    at = put(at, column.digits(warning.column));
    writer.wrote(put(at, words));
  }
  writer.flush();
}

void DiagnosticReport::error(const std::string& message) {
  if (json_) {
    Json entry = diagnostic("error", message);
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
