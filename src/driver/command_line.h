#ifndef QUILVANE_DRIVER_COMMAND_LINE_H
#define QUILVANE_DRIVER_COMMAND_LINE_H

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/warnings.h"
#include "driver/backup_suffix.h"
#include "driver/diagnostic_report.h"

namespace quilvane {

// Where the expanded songs go.
enum class Destination {
  songFile,        // each song is rewritten in place (a run without options)
  outputFile,      // -o FILE
  standardOutput,  // -o -, or the song "-" without -o
  diff,            // --diff: a unified diff on standard output
};

// Which warnings are printed and which fail the run.
struct WarningPolicy {
  bool print = true;                  // false with -w, which wins over every -W form
  bool allFatal = false;              // -W, -Werror, --warnings-as-errors
  std::vector<WarningKind> silenced;  // --no-warn=KIND, -Wno-KIND
  std::vector<WarningKind> fatal;     // -Werror=KIND, --warnings-as-errors=KIND
};

// When diagnostics are coloured, as GCC's -fdiagnostics-color=WHEN.
enum class ColourChoice {
  automatic,  // only on a terminal, and not with NO_COLOR set (the default)
  always,
  never,
};

// How the text form of diagnostics looks.
struct DiagnosticLook {
  bool showCaret = true;                          // -f[no-]diagnostics-show-caret
  ColourChoice colour = ColourChoice::automatic;  // -fdiagnostics-color[=WHEN]
  bool parseableFixits = false;                   // -f[no-]diagnostics-parseable-fixits
};

// The run that the command line asks for, checked: every combination that
// makes no sense has been refused by parseCommandLine, so `run` only carries
// it out.
//
// Options may stand anywhere, before or after the songs' names, as in GNU
// tools (with POSIXLY_CORRECT set in the environment they end at the first
// argument that is none); "--" ends them. Every argument that is no option
// names a song, processed in order. A command line without options means
// what it always did.
struct CommandLine {
  bool help = false;     // -h, --help: print the help and nothing else
  bool version = false;  // -V, --version: print the version and nothing else

  std::vector<std::string> songNames;  // in order; "-" is standard input
  Destination destination = Destination::songFile;
  std::string outputName;              // -o FILE; "-" for standard output
  bool checkOnly = false;              // -n, --check: write nothing
  BackupRequest backup;                // -b, --backup, -S, --suffix
  WarningPolicy warnings;
  bool quiet = false;                  // -q, --quiet
  std::optional<std::string> stdinFilename;  // --stdin-filename: standard input's name in messages
  bool watch = false;                  // --watch
  bool jsonDiagnostics = false;        // --diagnostics-format=json
  bool restore = false;                // --restore
  bool fix = false;                    // --fix: the warnings' fixes written into the song
  bool languageServer = false;         // --lsp: serve an editor on standard input and output
  DiagnosticLook look;                 // -fdiagnostics-show-caret, -color, -parseable-fixits

  // The song's name in messages.
  std::string songLabel(const std::string& songName) const;
  // True when the songs or the diff go to standard output (with -n too: what
  // would be written there decides where the messages go).
  bool standardOutputTaken() const {
    return destination == Destination::standardOutput || destination == Destination::diff;
  }
};

// What the environment adds to the command line, as GNU tools read it.
struct CommandLineEnvironment {
  std::optional<std::string> versionControl;     // VERSION_CONTROL
  std::optional<std::string> simpleBackupSuffix;  // SIMPLE_BACKUP_SUFFIX
};

// A mistake on the command line: its reason is one line saying what is
// wrong. The mistake is itself reported as a diagnostic, so it carries the
// one thing the run needs of the rest of the command line: whether the
// diagnostics are asked for as json (the last --diagnostics-format, read to
// the end of the arguments, past the mistake).
struct CommandLineMistake : Failure {
  bool jsonDiagnostics = false;
};

using CommandLineParse = Result<CommandLine, CommandLineMistake>;

// Whether the arguments that follow the program's name ask for the json
// form of diagnostics (the last "--diagnostics-format", however abbreviated,
// before any "--"), read with no memory taken: for a run that runs out of
// memory before its arguments are read.
bool asksForJsonDiagnostics(int count, const char* const* arguments) noexcept;
// The same for "--diff", whose trouble is status 2.
bool asksForDiff(int count, const char* const* arguments) noexcept;

// Reads the arguments that follow the program's name. Options that make no
// sense together fail as a mistake on the command line, unless --help or
// --version asks only for a text. The first mistake is the one reported.
CommandLineParse parseCommandLine(const std::vector<std::string>& arguments,
                                  const CommandLineEnvironment& environment = {});

// What decides how diagnostics look besides the command line.
struct DiagnosticTerminal {
  int standardErrorWidth = 0;  // columns of the terminal standard error shows on; 0: none
  bool noColour = false;       // NO_COLOR is set, and not empty
};

// How the diagnostics of the run look: carets as asked; colours always,
// never, or (auto) only on a terminal and without NO_COLOR, as GCC decides;
// a source line no wider than the terminal, where there is one; the kinds
// made errors by -Werror forms.
DiagnosticDisplay diagnosticDisplay(const CommandLine& commandLine,
                                    const DiagnosticTerminal& terminal);

// The text of --help.
std::string helpText();

}  // namespace quilvane

#endif
