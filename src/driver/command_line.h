#ifndef QUILVANE_DRIVER_COMMAND_LINE_H
#define QUILVANE_DRIVER_COMMAND_LINE_H

#include <string>
#include <vector>

#include "common/warnings.h"

namespace quilvane {

// What the command line asks for. Options may stand anywhere, before or after
// the song's name, as in GNU tools (with POSIXLY_CORRECT set in the
// environment they end at the first argument that is none); "--" ends them.
// The first argument that is no option is the song's name; later ones are
// kept only to be reported as ignored. A command line without options means
// what it always did.
struct CommandLine {
  std::string songName;                  // empty when no argument names one
  std::vector<std::string> ignoredNames; // names after the first, in order
  bool hasOutput = false;        // -o, --output
  std::string outputName;        // "-" for standard output
  std::string backupSuffix;      // -b, --backup[=SUFFIX]; empty for no backup
  bool checkOnly = false;        // -n, --check
  bool warningsAsErrors = false; // -W, --warnings-as-errors
  bool noWarnings = false;       // -w, --no-warnings
  std::vector<WarningKind> silencedWarnings;  // --no-warn=KIND[,KIND...]
  bool quiet = false;            // -q, --quiet
  bool help = false;             // -h, --help
  bool version = false;          // -V, --version
  // Standard input is the song when its name is "-".
  bool hasStdinFilename = false; // --stdin-filename
  std::string stdinFilename;     // the name messages give standard input
  bool diff = false;             // --diff
  bool watch = false;            // --watch
  bool jsonDiagnostics = false;  // --diagnostics-format=json
  bool restore = false;          // --restore
};

struct CommandLineParse {
  bool succeeded = true;
  std::string message;  // one line saying what is wrong, when it failed
  CommandLine commandLine;
};

// Reads the arguments that follow the program's name. Options that make no
// sense together fail as a mistake on the command line, unless --help or
// --version asks only for a text.
CommandLineParse parseCommandLine(const std::vector<std::string>& arguments);

// The text of --help.
std::string helpText();

}  // namespace quilvane

#endif
