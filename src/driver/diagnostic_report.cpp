#include "driver/diagnostic_report.h"

#include <charconv>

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

void appendNumber(std::string& text, int64_t number) {
  char digits[24];
  text.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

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

void DiagnosticReport::warnings(const std::string& fileName, const std::vector<Warning>& warnings) {
  if (json_) {
    // Standard error is unbuffered: the entries go out in large pieces.
    // Every warning's entry has the same shape: only its strings and numbers
    // are written one by one, and the bytes around them are those the
    // library writes for that shape (the tests compare the two).
    std::string file;
    appendDumped(file, fileName);
    std::string entries;
    for (const Warning& warning : warnings) {
      entries += documentOpen_ ? ',' : '[';
      documentOpen_ = true;
      entries += "{\"kind\":\"warning\",\"message\":";
      appendDumped(entries, warning.message);
      entries += ",\"option\":";
      appendDumped(entries, warning.kindName);
      entries += ",\"locations\":[{\"caret\":{\"file\":";
      entries += file;
      entries += ",\"line\":";
      appendNumber(entries, warning.line);
      entries += ",\"column\":";
      appendNumber(entries, warning.column);
      entries += ",\"byte-column\":";
      appendNumber(entries, warning.column);
      entries += "}}],\"children\":[],\"column-origin\":1}";
      if (entries.size() >= 65536) {
        errors_ << entries;
        entries.clear();
      }
    }
    errors_ << entries;
    return;
  }
  // Standard error is unbuffered, and a song can have thousands of warnings:
  // write them in large pieces.
  // Each line is appended piece by piece: no string is made for it alone.
  std::string lines;
  for (const Warning& warning : warnings) {
    lines += fileName;
    lines += ':';
    appendNumber(lines, warning.line);
    lines += ':';
    appendNumber(lines, warning.column);
    lines += ": warning: ";
    lines += warning.message;
    lines += " [";
    lines += warning.kindName;
    lines += "]\n";
    if (lines.size() >= 65536) {
      errors_ << lines;
      lines.clear();
    }
  }
  errors_ << lines;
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
