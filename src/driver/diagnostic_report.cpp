#include "driver/diagnostic_report.h"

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
    std::string entries;
    for (const Warning& warning : warnings) {
      Json entry = diagnostic("warning", warning.message);
      entry["option"] = std::string(warning.kindName);
      Json caret;
      caret["file"] = fileName;
      caret["line"] = warning.line;
      caret["column"] = warning.column;
      caret["byte-column"] = warning.column;
      Json location;
      location["caret"] = std::move(caret);
      endDiagnostic(entry, Json::array({std::move(location)}));
      appendEntry(entry, entries);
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
  std::string lines;
  for (const Warning& warning : warnings) {
    lines += fileName + ":" + std::to_string(warning.line) + ":" + std::to_string(warning.column) +
             ": warning: " + warning.message + " [" + std::string(warning.kindName) + "]\n";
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
