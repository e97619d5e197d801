#ifndef QUILVANE_DRIVER_CONSOLE_H
#define QUILVANE_DRIVER_CONSOLE_H

#include <string>
#include <vector>

namespace quilvane {

// The process's console as the rest of the driver expects it on every
// system. One implementation per system.

// The arguments that follow the program's name, as UTF-8 text whatever the
// system hands the program.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Makes standard input, output and error carry bytes unchanged (no line-end
// translation), and a console show the UTF-8 that quilvane writes. Called
// once, before anything is read or written.
void prepareStandardStreams();

// The width in columns of the terminal that standard error shows on, or 0
// when standard error is no terminal (a file, a pipe, the null device) or
// cannot show the colours of ANSI escape sequences. On Windows a console is
// switched to read those sequences, and counts as a terminal only if it can.
int standardErrorTerminalWidth();

// True when the process was started with standard output closed. Asked
// before prepareProcess, which puts something in its place.
bool standardOutputIsClosed();

}  // namespace quilvane

#endif
