#include "driver/files/message_text.h"

#include <cstdio>

namespace quilvane {

std::string nameForMessage(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char byte : text) {
    const unsigned char code = static_cast<unsigned char>(byte);
    if (byte == '\n') {
      shown += "\\n";
    } else if (byte == '\r') {
      shown += "\\r";
    } else if (code < 0x20 || code == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", code);
      shown += escape;
    } else {
      shown += byte;
    }
  }
  return shown;
}

}  // namespace quilvane
