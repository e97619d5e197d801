#ifndef QUILVANE_COMMON_WARNINGS_H
#define QUILVANE_COMMON_WARNINGS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quilvane {

// One warning about a place in the song as it was read.
struct Warning {
  int64_t fileOffset = 0;  // byte offset in the file
  int64_t line = 1;        // from 1
  int64_t column = 1;      // from 1, counting bytes
  std::string message;
};

// Collects warnings and places them by line and column in the file text they
// were given, which must outlive the list. Stages that may warn take a
// pointer to a list and stay silent when it is null.
class WarningList {
 public:
  explicit WarningList(std::string_view fileText);

  void add(int64_t fileOffset, std::string message);

  // "line 3, column 1", for messages that name a second place.
  std::string placeText(int64_t fileOffset) const;

  // The warnings in the order of their places in the file, leaving the list
  // empty; warnings at the same place keep the order in which they were added.
  std::vector<Warning> takeSorted();

 private:
  void locate(int64_t fileOffset, int64_t& line, int64_t& column) const;

  std::vector<int64_t> lineStarts_;
  std::vector<Warning> warnings_;
};

// A short piece of text fit for a message: line ends, tabs, backslashes and
// bytes outside printable ASCII are written visibly (\n, \r, \t, \\, \xNN),
// so that no two texts look alike, and a text longer
// than `limit` bytes is cut and ends with "...".
std::string visibleText(std::string_view text, size_t limit = 40);

}  // namespace quilvane

#endif
