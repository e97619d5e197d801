#ifndef QUILVANE_DRIVER_COMMAND_LINE_H
#define QUILVANE_DRIVER_COMMAND_LINE_H

#include <string>
#include <vector>

namespace quilvane {

// What the command line asks for. Options are read only while the arguments
// begin with "-", before the song's name; "--" ends them. The first argument
// after them is the song's name, and every later argument is ignored, so a
// command line without options means what it always did.
struct CommandLine {
  std::string songName;          // empty when no argument names one
  bool hasOutput = false;        // -o, --output
  std::string outputName;        // "-" for standard output
  std::string backupSuffix;      // -b, --backup[=SUFFIX]; empty for no backup
  bool checkOnly = false;        // -n, --check
  bool warningsAsErrors = false; // -W, --warnings-as-errors
  bool noWarnings = false;       // -w, --no-warnings
  bool quiet = false;            // -q, --quiet
  bool help = false;             // -h, --help
  bool version = false;          // -V, --version
};

struct CommandLineParse {
  bool succeeded = true;
  std::string message;  // one line saying what is wrong, when it failed
  CommandLine commandLine;
};

// Reads the arguments that follow the program's name.
CommandLineParse parseCommandLine(const std::vector<std::string>& arguments);

// The text of --help.
std::string helpText();

}  // namespace quilvane

#endif
