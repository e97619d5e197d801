#ifndef QUILVANE_DRIVER_DIAGNOSTIC_REPORT_H
#define QUILVANE_DRIVER_DIAGNOSTIC_REPORT_H

#include <nlohmann/json_fwd.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/warnings.h"

namespace quilvane {

// The warnings and errors of a run, on standard error, in one of two forms:
//
//   text  one line each, printed at once: "song.mml:3:1: warning: ... [kind]"
//         (the warning's kind name in brackets)
//         and "quilvane: song.mml: ..." for an error;
//   json  one JSON document, written a diagnostic at a time as each is
//         reported (nothing is gathered) and closed by `finish`, in the shape
//         of GCC's -fdiagnostics-format=json: an array of objects with
//         "kind" ("warning" or "error"), "message", "option" (the warning's
//         kind name, where it has one), "locations" (for a warning, one with
//         a "caret" of "file", "line" and "column", both counted from 1,
//         the column in bytes), "children" and "column-origin". Texts that
//         are not valid UTF-8 have their faulty bytes replaced by U+FFFD, so
//         the document is always valid JSON.
//
// A file name is shown the same way in both forms and in every line:
// control bytes and bytes that are not UTF-8 escaped (see nameForMessage),
// so that no name can start a line of its own.
class DiagnosticReport {
 public:
  DiagnosticReport(std::ostream& errors, bool json);
  ~DiagnosticReport();
  DiagnosticReport(const DiagnosticReport&) = delete;
  DiagnosticReport& operator=(const DiagnosticReport&) = delete;

  // The warnings of one song, placed in the file named `fileName`.
  void warnings(const std::string& fileName, const PlacedWarnings& warnings);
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
  bool documentOpen_ = false;  // json form: "[" is written and "]" is not
};

}  // namespace quilvane

#endif
