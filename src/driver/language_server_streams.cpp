#include "driver/language_server_streams.h"

namespace quilvane {

// fread waits for all `count` bytes or the end of the input, which is what
// the reader asks for: it never asks for bytes the client does not owe it.
size_t StandardMessageInput::read(char* buffer, size_t count) {
  return std::fread(buffer, 1, count, stdin);
}

// Each message is flushed at once: the client waits for it.
bool StandardMessageOutput::write(std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
         std::fflush(stdout) == 0;
}

}  // namespace quilvane
