#include "driver/diagnostic_report.h"

#include <algorithm>
#include <initializer_list>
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
// where a diagnostic ends.
class PieceWriter {
 public:
  explicit PieceWriter(std::ostream& out) : out_(out), buffer_(kPieceSize + 4096) {}

  // Appends the pieces of one diagnostic: measured first, then copied into
  // room made once, with no string made for the diagnostic alone.
  void appendDiagnostic(std::initializer_list<std::string_view> pieces) {
    size_t length = 0;
    for (const std::string_view piece : pieces) length += piece.size();
    if (buffer_.size() - used_ < length) buffer_.resize(std::max(buffer_.size() * 2, used_ + length));
    char* at = buffer_.data() + used_;
    for (const std::string_view piece : pieces) {
      if (!piece.empty()) std::memcpy(at, piece.data(), piece.size());
      at += piece.size();
    }
    used_ += length;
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

// The decimal digits of a line or a column (from 1), made in place.
class Digits {
 public:
  explicit Digits(int32_t number) {
    auto left = static_cast<uint32_t>(number);
    do {
      digits_[--start_] = static_cast<char>('0' + left % 10);
      left /= 10;
    } while (left != 0);
  }
  std::string_view text() const { return {digits_ + start_, sizeof digits_ - start_}; }

 private:
  char digits_[10];
  size_t start_ = sizeof digits_;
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
    // library writes for that shape (the tests compare the two). Warnings
    // with the same words share their text, and a song's warnings mostly
    // come in runs of one kind: each is escaped once for its run.
    std::string file;
    appendDumped(file, fileName);
    std::string message;
    std::string_view messageDumped;  // the text `message` holds, escaped
    std::string option;
    std::optional<WarningKind> optionDumped;
    for (const Warning& warning : warnings) {
      const std::string_view text = warning.message();
      // The same address and length: the same text.
      if (!optionDumped || text.data() != messageDumped.data() || text.size() != messageDumped.size()) {
        message.clear();
        appendDumped(message, text);
        messageDumped = text;
      }
      if (optionDumped != warning.kind) {
        option.clear();
        appendDumped(option, warning.kindName());
        optionDumped = warning.kind;
      }
      const Digits line(warning.line);
      const Digits column(warning.column);
      writer.appendDiagnostic({documentOpen_ ? "," : "[", "{\"kind\":\"warning\",\"message\":", message,
                               ",\"option\":", option, ",\"locations\":[{\"caret\":{\"file\":", file,
                               ",\"line\":", line.text(), ",\"column\":", column.text(),
                               ",\"byte-column\":", column.text(),
                               "}}],\"children\":[],\"column-origin\":1}"});
      documentOpen_ = true;
    }
    writer.flush();
    return;
  }
  // Warnings come in file order, many on one line and in runs that say the
  // same: the line's digits, and the words after the column, are made once
  // for each run.
  const std::string place = fileName + ":";
  Digits line(1);
  int32_t lineShown = 1;
  std::string words;
  std::string_view wordsMessage;
  std::optional<WarningKind> wordsKind;
  for (const Warning& warning : warnings) {
    if (warning.line != lineShown) {
      line = Digits(warning.line);
      lineShown = warning.line;
    }
    const std::string_view message = warning.message();
    if (wordsKind != warning.kind || message.data() != wordsMessage.data() ||
        message.size() != wordsMessage.size()) {
      words.assign(": warning: ").append(message).append(" [").append(warning.kindName()).append("]\n");
      wordsMessage = message;
      wordsKind = warning.kind;
    }
    const Digits column(warning.column);
    writer.appendDiagnostic({place, line.text(), ":", column.text(), words});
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
