#include "driver/console.h"

#include <fcntl.h>

#include <cerrno>

namespace quilvane {

// Linux hands over the arguments as the bytes typed, and its streams never
// translate anything.

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void prepareStandardStreams() {}

bool standardOutputIsClosed() { return ::fcntl(1, F_GETFD) == -1 && errno == EBADF; }

}  // namespace quilvane
