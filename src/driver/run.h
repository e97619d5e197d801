#ifndef QUILVANE_DRIVER_RUN_H
#define QUILVANE_DRIVER_RUN_H

#include <ostream>
#include <string>
#include <vector>

namespace quilvane {

// One run of the program on the command-line arguments that follow its name.
//
// Without options: writes the banner and usage lines to `out`, reads the song
// named by the first argument, expands it and writes it back with the trailer.
// A song without "@EK" is left untouched. Warnings go to `errors` as
// "name:line:column: warning: message". Options (see CommandLine) can send
// the result elsewhere, write nothing, silence the banner or the warnings, or
// make warnings fatal.
//
// Returns the exit status: 0 on success, 1 on failure, 2 for a mistake on the
// command line. A song that cannot be opened gets the message "Please type a
// valid filename." where the banner goes, and one line on `errors` with the
// reason; every other failure one line on `errors` naming the file and the
// reason. Names after the song's are reported on `errors` and ignored.
int runQuilvane(const std::vector<std::string>& arguments, std::ostream& out,
                std::ostream& errors);

}  // namespace quilvane

#endif
