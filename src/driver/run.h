#ifndef QUILVANE_DRIVER_RUN_H
#define QUILVANE_DRIVER_RUN_H

#include <ostream>
#include <string>
#include <vector>

namespace quilvane {

// One run of the program on the command-line arguments that follow its name.
// Writes the banner and usage lines to `out`, reads the song named by the
// first argument, expands it and writes it back with the trailer. Returns the
// exit status: 0 on success (a song without "@EK" is left untouched and also
// succeeds), 1 on failure. A song that cannot be opened gets the one message
// "Please type a valid filename." on `out`; every other failure one line on
// `errors` naming the file and the reason.
int runQuilvane(const std::vector<std::string>& arguments, std::ostream& out,
                std::ostream& errors);

}  // namespace quilvane

#endif
