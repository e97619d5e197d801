#include "driver/console.h"

namespace quilvane {

// Linux hands over the arguments as the bytes typed, and its streams never
// translate anything.

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void prepareStandardStreams() {}

}  // namespace quilvane
