#ifndef QUILVANE_DRIVER_FILES_MESSAGE_TEXT_H
#define QUILVANE_DRIVER_FILES_MESSAGE_TEXT_H

#include <string>
#include <string_view>

namespace quilvane {

// `text` (a file name, or a whole failure line) as it may appear in a
// one-line message: a line feed, carriage return or other control byte is
// written as an escape (\n, \r, \x1b), so that the message stays one line.
// Everything else, backslashes and UTF-8 included, stays as it is.
std::string nameForMessage(std::string_view text);

}  // namespace quilvane

#endif
