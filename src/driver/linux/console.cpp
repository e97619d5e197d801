#include "driver/console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace quilvane {

// Linux hands over the arguments as the bytes typed, and its streams never
// translate anything.

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void prepareStandardStreams() {}

int standardErrorTerminalWidth() {
  if (::isatty(2) == 0) return 0;
  // A terminal that does not say its width is taken as the usual 80 columns.
  winsize size{};
  if (::ioctl(2, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

bool standardOutputIsClosed() { return ::fcntl(1, F_GETFD) == -1 && errno == EBADF; }

}  // namespace quilvane
