#ifndef QUILVANE_DRIVER_RUN_H
#define QUILVANE_DRIVER_RUN_H

#include <ostream>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/files/file_system.h"

namespace quilvane {

// What the process brings to a run besides its arguments.
struct RunEnvironment {
  CommandLineEnvironment commandLine;  // VERSION_CONTROL, SIMPLE_BACKUP_SUFFIX
  bool standardOutputClosed = false;   // standard output was closed when the process started
  DiagnosticTerminal terminal;         // standard error's terminal, NO_COLOR
};

// One run of the program on the command-line arguments that follow its name:
// the arguments are read into a checked plan (parseCommandLine), which is
// then carried out.
//
// Without options: writes the banner and usage lines to `out`, reads each
// song named, in order, expands it and writes it back with the trailer. A
// song without "@EK" is left untouched. Warnings go to `errors` as
// "name:line:column: warning: message [kind]". Options (see CommandLine) can
// send the result elsewhere, write nothing, silence the banner or the
// warnings, or make warnings fatal.
//
// Returns the exit status: 0 on success, 1 on failure, 2 for a mistake on the
// command line; with --diff, 0 when nothing would change, 1 when something
// would, 2 on trouble. With several songs, one that fails does not stop the
// others, and the status is the worst of them. A song that cannot be opened
// gets the message "Please type a valid filename." where the banner goes, and
// one line on `errors` with the reason; every other failure one line on
// `errors` naming the file and the reason.
//
// Every file is read, written, watched and looked up through `files`: the
// program gives the system's (systemFileSystem()), the tests a fake one.
int runQuilvane(const std::vector<std::string>& arguments, std::ostream& out,
                std::ostream& errors, FileSystem& files, const RunEnvironment& environment = {});

}  // namespace quilvane

#endif
