#include "driver/unified_diff.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace quilvane {

namespace {

constexpr int64_t kContextLines = 3;

// A stretch that differs: bytes [beforeStart, beforeEnd) of the old text
// became bytes [afterStart, afterEnd) of the new one. Between two changes, and
// before the first and after the last, both texts hold the same bytes.
struct Change {
  int64_t beforeStart;
  int64_t beforeEnd;
  int64_t afterStart;
  int64_t afterEnd;
};

// The changes between the stretches of bytes that are kept and still equal.
// A stretch out of order is taken as changed, so a faulty map can only make
// the diff longer, never wrong.
std::vector<Change> changesBetween(std::string_view before, std::string_view after,
                                   const std::vector<SourceBuffer::FileStretch>& kept) {
  std::vector<Change> changes;
  int64_t beforePosition = 0;
  int64_t afterPosition = 0;
  auto keepSame = [&](int64_t beforeStart, int64_t afterStart, int64_t length) {
    if (length == 0) return;
    if (beforeStart > beforePosition || afterStart > afterPosition) {
      changes.push_back({beforePosition, beforeStart, afterPosition, afterStart});
    }
    beforePosition = beforeStart + length;
    afterPosition = afterStart + length;
  };
  const auto beforeSize = static_cast<int64_t>(before.size());
  const auto afterSize = static_cast<int64_t>(after.size());
  for (const SourceBuffer::FileStretch& stretch : kept) {
    if (stretch.fileStart < beforePosition || stretch.textStart < afterPosition ||
        stretch.length < 0 || stretch.fileStart + stretch.length > beforeSize ||
        stretch.textStart + stretch.length > afterSize) {
      continue;
    }
    // Inside a kept stretch only a definition's "@EK" differs: split the
    // stretch around every byte that changed.
    const char* oldBytes = before.data() + stretch.fileStart;
    const char* newBytes = after.data() + stretch.textStart;
    int64_t offset = 0;
    while (offset < stretch.length) {
      const auto [oldStop, newStop] =
          std::mismatch(oldBytes + offset, oldBytes + stretch.length, newBytes + offset);
      const int64_t sameEnd = oldStop - oldBytes;
      keepSame(stretch.fileStart + offset, stretch.textStart + offset, sameEnd - offset);
      offset = sameEnd;
      while (offset < stretch.length && oldBytes[offset] != newBytes[offset]) ++offset;
    }
  }
  if (beforePosition < beforeSize || afterPosition < afterSize) {
    changes.push_back({beforePosition, beforeSize, afterPosition, afterSize});
  }
  return changes;
}

bool isLineStart(std::string_view text, int64_t position) {
  return position == 0 || text[static_cast<size_t>(position - 1)] == '\n';
}

bool isLineEnd(std::string_view text, int64_t position) {
  return position == 0 || position == static_cast<int64_t>(text.size()) ||
         text[static_cast<size_t>(position - 1)] == '\n';
}

// The changes widened to whole lines of both texts, merged where widening
// makes them meet. The bytes between two changes are the same in both
// texts, so a line end found in the old text is one in the new text too.
std::vector<Change> wholeLineChanges(std::string_view before, std::string_view after,
                                     const std::vector<Change>& changes) {
  std::vector<Change> widened;
  for (size_t index = 0; index < changes.size(); ++index) {
    Change change = changes[index];
    if (!isLineStart(before, change.beforeStart) || !isLineStart(after, change.afterStart)) {
      const int64_t floor = widened.empty() ? 0 : widened.back().beforeEnd;
      const std::string_view same = before.substr(static_cast<size_t>(floor),
                                                  static_cast<size_t>(change.beforeStart - floor));
      const size_t lineEnd = same.rfind('\n');
      if (lineEnd != std::string_view::npos) {
        const int64_t shift = change.beforeStart - (floor + static_cast<int64_t>(lineEnd) + 1);
        change.beforeStart -= shift;
        change.afterStart -= shift;
      } else if (widened.empty()) {
        change.afterStart -= change.beforeStart;
        change.beforeStart = 0;
      } else {
        change.beforeStart = widened.back().beforeStart;
        change.afterStart = widened.back().afterStart;
        widened.pop_back();
      }
    }
    // Changed lines that follow changed lines make one run of "-" lines and
    // one of "+" lines, as diff writes them.
    if (!widened.empty() && widened.back().beforeEnd == change.beforeStart) {
      change.beforeStart = widened.back().beforeStart;
      change.afterStart = widened.back().afterStart;
      widened.pop_back();
    }
    while (!isLineEnd(before, change.beforeEnd) || !isLineEnd(after, change.afterEnd)) {
      const bool hasNext = index + 1 < changes.size();
      const int64_t ceiling =
          hasNext ? changes[index + 1].beforeStart : static_cast<int64_t>(before.size());
      const std::string_view same = before.substr(static_cast<size_t>(change.beforeEnd),
                                                  static_cast<size_t>(ceiling - change.beforeEnd));
      const size_t lineEnd = same.find('\n');
      if (lineEnd != std::string_view::npos) {
        const int64_t shift = static_cast<int64_t>(lineEnd) + 1;
        change.beforeEnd += shift;
        change.afterEnd += shift;
      } else if (hasNext) {
        ++index;
        change.beforeEnd = changes[index].beforeEnd;
        change.afterEnd = changes[index].afterEnd;
      } else {
        change.beforeEnd = static_cast<int64_t>(before.size());
        change.afterEnd = static_cast<int64_t>(after.size());
      }
    }
    widened.push_back(change);
  }
  return widened;
}

// Counts the lines of a text up to positions given in increasing order.
class LineCounter {
 public:
  explicit LineCounter(std::string_view text) : text_(text) {}
  // The number of lines that end before `position`, a line start or the
  // text's end; a last line without a line end counts once it is passed.
  int64_t linesBefore(int64_t position) {
    lines_ += std::count(text_.begin() + position_, text_.begin() + position, '\n');
    position_ = position;
    const bool passedUnendedLine = position == static_cast<int64_t>(text_.size()) &&
                                   !text_.empty() && text_.back() != '\n';
    return lines_ + (passedUnendedLine ? 1 : 0);
  }

 private:
  std::string_view text_;
  int64_t position_ = 0;
  int64_t lines_ = 0;
};

// Moves from a line start back over up to `count` lines, not before `floor`,
// itself a line start.
int64_t backOverLines(std::string_view text, int64_t position, int64_t floor, int64_t count) {
  for (int64_t line = 0; line < count && position > floor; ++line) {
    // The line end at position - 1 closes the line before; that line starts
    // after the line end before it.
    int64_t start = 0;
    if (position >= 2) {
      const size_t previousEnd = text.rfind('\n', static_cast<size_t>(position - 2));
      if (previousEnd != std::string_view::npos) start = static_cast<int64_t>(previousEnd) + 1;
    }
    position = std::max(start, floor);
  }
  return position;
}

// Moves from a line end on over up to `count` lines.
int64_t forwardOverLines(std::string_view text, int64_t position, int64_t count) {
  for (int64_t line = 0; line < count && position < static_cast<int64_t>(text.size()); ++line) {
    const size_t end = text.find('\n', static_cast<size_t>(position));
    position = end == std::string_view::npos ? static_cast<int64_t>(text.size())
                                             : static_cast<int64_t>(end) + 1;
  }
  return position;
}

// Every line of `lines` with `mark` in front; a last line without a line end
// is followed by the marker that says so.
void putLines(std::string& diff, char mark, std::string_view lines) {
  while (!lines.empty()) {
    const size_t end = lines.find('\n');
    diff += mark;
    if (end == std::string_view::npos) {
      diff.append(lines);
      diff += "\n\\ No newline at end of file\n";
      return;
    }
    diff.append(lines.substr(0, end + 1));
    lines.remove_prefix(end + 1);
  }
}

std::string range(int64_t linesBefore, int64_t count) {
  // An empty range names the line after which it stands.
  std::string text = std::to_string(count == 0 ? linesBefore : linesBefore + 1);
  if (count != 1) text += "," + std::to_string(count);
  return text;
}

// The name as GNU diff writes it: quoted, with C escapes, when it holds a
// blank, a quote, a backslash or a control character.
std::string headerName(const std::string& name) {
  const bool plain = std::none_of(name.begin(), name.end(), [](char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return value <= ' ' || value == '"' || value == '\\' || value == 0x7f;
  });
  if (plain && !name.empty()) return name;
  std::string quoted = "\"";
  for (const char byte : name) {
    const auto value = static_cast<unsigned char>(byte);
    switch (byte) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\t': quoted += "\\t"; break;
      case '\n': quoted += "\\n"; break;
      default:
        if (value < ' ' || value == 0x7f) {
          char octal[8];
          std::snprintf(octal, sizeof octal, "\\%03o", value);
          quoted += octal;
        } else {
          quoted += byte;
        }
    }
  }
  return quoted + "\"";
}

}  // namespace

std::string unifiedDiff(std::string_view before, std::string_view after,
                        const std::vector<SourceBuffer::FileStretch>& kept,
                        const std::string& name) {
  const std::vector<Change> changes =
      wholeLineChanges(before, after, changesBetween(before, after, kept));
  if (changes.empty()) return {};

  std::string diff = "--- " + headerName(name) + "\n+++ " + headerName(name) + "\n";
  LineCounter beforeLines(before);
  LineCounter afterLines(after);
  int64_t previousHunkEnd = 0;
  size_t first = 0;
  while (first < changes.size()) {
    // Changes whose contexts would meet or overlap share one hunk.
    size_t last = first;
    while (last + 1 < changes.size()) {
      const Change& next = changes[last + 1];
      const int64_t gapLines = std::count(before.begin() + changes[last].beforeEnd,
                                          before.begin() + next.beforeStart, '\n');
      if (gapLines > 2 * kContextLines) break;
      ++last;
    }
    const int64_t beforeStart =
        backOverLines(before, changes[first].beforeStart, previousHunkEnd, kContextLines);
    const int64_t afterStart = changes[first].afterStart - (changes[first].beforeStart - beforeStart);
    const int64_t beforeEnd = forwardOverLines(before, changes[last].beforeEnd, kContextLines);
    const int64_t afterEnd = changes[last].afterEnd + (beforeEnd - changes[last].beforeEnd);

    const int64_t beforeFirstLine = beforeLines.linesBefore(beforeStart);
    const int64_t afterFirstLine = afterLines.linesBefore(afterStart);
    const int64_t beforeCount = beforeLines.linesBefore(beforeEnd) - beforeFirstLine;
    const int64_t afterCount = afterLines.linesBefore(afterEnd) - afterFirstLine;
    diff += "@@ -" + range(beforeFirstLine, beforeCount) + " +" +
            range(afterFirstLine, afterCount) + " @@\n";

    auto part = [](std::string_view text, int64_t start, int64_t end) {
      return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
    };
    int64_t position = beforeStart;
    for (size_t index = first; index <= last; ++index) {
      const Change& change = changes[index];
      putLines(diff, ' ', part(before, position, change.beforeStart));
      putLines(diff, '-', part(before, change.beforeStart, change.beforeEnd));
      putLines(diff, '+', part(after, change.afterStart, change.afterEnd));
      position = change.beforeEnd;
    }
    putLines(diff, ' ', part(before, position, beforeEnd));
    previousHunkEnd = beforeEnd;
    first = last + 1;
  }
  return diff;
}

}  // namespace quilvane
