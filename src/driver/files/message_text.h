#ifndef QUILVANE_DRIVER_FILES_MESSAGE_TEXT_H
#define QUILVANE_DRIVER_FILES_MESSAGE_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

#include "common/shown_character.h"

namespace quilvane {

// `text` (a file name, or a whole failure line) as it may appear in a
// one-line message, written a byte at a time through `put` (which takes a
// char), with no memory taken: a line feed, carriage return or other control
// byte is written as an escape (\n, \r, \x1b), and so is every byte of what
// is not a character fit to be shown (see shownCharacterLength: bytes that
// are not UTF-8, C1 controls, marks that turn the direction of text), so that
// the message stays one line of text that reads as it is, whatever bytes a
// file system holds in a name. Everything else, backslashes and UTF-8
// included, stays as it is.
template <typename Put>
void escapeForMessage(std::string_view text, Put put) {
  constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char code = static_cast<unsigned char>(text[at]);
    if (code >= 0x20 && code < 0x7f) {
      put(text[at++]);
      continue;
    }
    if (code >= 0x80) {
      if (const std::size_t length = shownCharacterLength(text.substr(at)); length != 0) {
        for (const std::size_t end = at + length; at < end; ++at) put(text[at]);
        continue;
      }
    }
    put('\\');
    if (code == '\n') {
      put('n');
    } else if (code == '\r') {
      put('r');
    } else {
      put('x');
      put(kDigits[code >> 4]);
      put(kDigits[code & 0xf]);
    }
    ++at;
  }
}

// The same, as a string.
std::string nameForMessage(std::string_view text);

}  // namespace quilvane

#endif
