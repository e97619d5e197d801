/*
 * Program entry: prepares the process and its standard streams, gathers the arguments, environment
 * variables and terminal facts, and passes them to runQuilvane, whose result becomes the exit
 * status.
 */
#include <cstdlib>
#include <iostream>
#include <optional>
#include <new>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/console.h"
#include "driver/diagnostic_report.h"
#include "driver/run.h"
#include "driver/song_file.h"

namespace {

// Keeps an unset variable (nullopt) apart from one set to an empty string, and copies the value
// out of the environment's own storage.
std::optional<std::string> environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
  quilvane::RunEnvironment environment;
  // Must be asked before prepareProcess, which on Linux opens /dev/null on each closed descriptor
  // from 0 to 2; afterwards a closed standard output would look open and the refusal in carryOut
  // would not happen.
  environment.standardOutputClosed = quilvane::standardOutputIsClosed();
  quilvane::prepareProcess();
  quilvane::prepareStandardStreams();
  int status = 1;
  try {
    const std::vector<std::string> arguments = quilvane::commandLineArguments(argc, argv);
    environment.commandLine.versionControl = environmentVariable("VERSION_CONTROL");
    environment.commandLine.simpleBackupSuffix = environmentVariable("SIMPLE_BACKUP_SUFFIX");
    environment.terminal.standardErrorWidth = quilvane::standardErrorTerminalWidth();
    // Unset and empty both leave colour allowed; a value of any other kind, even "0", sets
    // noColour.
    environment.terminal.noColour = !environmentVariable("NO_COLOR").value_or("").empty();
    status = quilvane::runQuilvane(arguments, std::cout, std::cerr, quilvane::systemFileSystem(),
                                     environment);
  } catch (const std::bad_alloc&) {
    // Before the arguments were read (or while they were): nothing is
    // written, and the failure comes in the form they ask for.
    quilvane::DiagnosticReport report(std::cerr, quilvane::asksForJsonDiagnostics(
                                                     argc - 1, argv + 1));
    report.outOfMemory();
    report.finish();
    // --diff's trouble is 2: 1 says that something would change.
    return quilvane::asksForDiff(argc - 1, argv + 1) ? 2 : 1;
  }
  std::cout.flush();
  std::cerr.flush();
  return status;
}
