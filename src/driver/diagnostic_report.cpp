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

}  // namespace

DiagnosticReport::DiagnosticReport(std::ostream& errors, bool json) : errors_(errors), json_(json) {
  if (json_) document_ = std::make_unique<Json>(Json::array());
}

DiagnosticReport::~DiagnosticReport() = default;

void DiagnosticReport::warnings(const std::string& fileName, const std::vector<Warning>& warnings) {
  if (json_) {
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
      document_->push_back(std::move(entry));
    }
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
    document_->push_back(std::move(entry));
    return;
  }
  // One failure, one line, whatever bytes a file name in it holds.
  errors_ << "quilvane: " << nameForMessage(message) << "\n";
}

void DiagnosticReport::notice(const std::string& message) {
  if (json_) {
    Json entry = diagnostic("warning", message);
    endDiagnostic(entry, Json::array());
    document_->push_back(std::move(entry));
    return;
  }
  errors_ << "quilvane: " << message << "\n";
}

void DiagnosticReport::finish() {
  if (!json_) return;
  // Replacing bad UTF-8 rather than failing: a file name is whatever bytes
  // the file system holds, and a message may quote them.
  errors_ << document_->dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
  errors_.flush();
  *document_ = Json::array();
}

}  // namespace quilvane
