#include <cstdlib>
#include <iostream>
#include <optional>
#include <new>
#include <string>
#include <vector>

#include "driver/console.h"
#include "driver/run.h"
#include "driver/song_file.h"

namespace {

std::optional<std::string> environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
  quilvane::RunEnvironment environment;
  environment.standardOutputClosed = quilvane::standardOutputIsClosed();
  quilvane::prepareProcess();
  quilvane::prepareStandardStreams();
  int status = 1;
  try {
    const std::vector<std::string> arguments = quilvane::commandLineArguments(argc, argv);
    environment.commandLine.versionControl = environmentVariable("VERSION_CONTROL");
    environment.commandLine.simpleBackupSuffix = environmentVariable("SIMPLE_BACKUP_SUFFIX");
    environment.terminal.standardErrorWidth = quilvane::standardErrorTerminalWidth();
    environment.terminal.noColour = !environmentVariable("NO_COLOR").value_or("").empty();
    status = quilvane::runQuilvane(arguments, std::cout, std::cerr, environment);
  } catch (const std::bad_alloc&) {
    // Nothing is replaced before the whole result is in memory, and a file
    // half made is removed on the way here.
    std::cerr << "quilvane: out of memory; nothing is written\n";
    return 1;
  }
  std::cout.flush();
  std::cerr.flush();
  return status;
}
