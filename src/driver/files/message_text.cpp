/*
 * Collects the bytes of escapeForMessage in a string, which escapes can make longer than `text`.
 */
#include "driver/files/message_text.h"

namespace quilvane {

std::string nameForMessage(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  escapeForMessage(text, [&shown](char byte) { shown += byte; });
  return shown;
}

}  // namespace quilvane
