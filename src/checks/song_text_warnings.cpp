#include "checks/song_text_warnings.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "expansion/block_syntax.h"
#include "expansion/song_trailer.h"

namespace quilvane {

namespace {

constexpr size_t kNone = std::string_view::npos;

bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }

// Whether the keyword `word` stands at `position` (before the text's end) of
// `text`. Called at nearly every byte of a song: the first byte is compared
// before any length, and the length is known where it is called, so the
// comparison is a few moves rather than a call.
template <size_t Size>
bool holdsAt(std::string_view text, size_t position, const char (&word)[Size]) {
  constexpr size_t kLength = Size - 1;
  return text[position] == word[0] && text.size() - position >= kLength &&
         std::memcmp(text.data() + position, word, kLength) == 0;
}
bool isBlank(char byte) { return byte == ' ' || byte == '\t'; }

// The length of an opening that the composer meant but the block loop does
// not take, at `position`: "E" or "e", "K" or "k", one space at most, a digit
// 1 to 9, more digits and the space that would end the number. 0 when there
// is none, and for a real opening.
size_t misspelledOpeningAt(std::string_view text, size_t position) {
  if (position + 3 >= text.size()) return 0;
  if ((text[position] != 'E' && text[position] != 'e') ||
      (text[position + 1] != 'K' && text[position + 1] != 'k')) {
    return 0;
  }
  size_t digit = position + 2;
  if (text[digit] == ' ') ++digit;
  if (digit >= text.size() || text[digit] < '1' || text[digit] > '9') return 0;
  if (opensBlockAt(text, position)) return 0;
  size_t end = digit + 1;
  while (end < text.size() && isDigit(text[end])) ++end;
  if (end >= text.size() || text[end] != ' ') return 0;
  return end - position;
}

}  // namespace

void warnAboutTextAfterTrailers(std::string_view text, WarningList& warnings) {
  const std::string_view trailer = kTrailer;
  for (size_t at = text.find(trailer); at != kNone; at = text.find(trailer, at + trailer.size())) {
    size_t next = at + trailer.size();
    while (next < text.size() && (isBlank(text[next]) || text[next] == '\r')) ++next;
    if (next >= text.size() || text[next] == '\n') continue;
    // A later run's trailer after an earlier one is a comment in a comment.
    if (text.substr(next, trailer.size()) == trailer) continue;
    // It covers the rest of its line; a line end before it is the fix.
    size_t lineEnd = std::min(text.find('\n', next), text.size());
    const bool carriageReturn = lineEnd > next && text[lineEnd - 1] == '\r';
    if (carriageReturn) --lineEnd;
    // The line end as the line writes its own.
    const auto place = static_cast<int64_t>(next);
    const WarningExtent extent{static_cast<int64_t>(lineEnd - next),
                               {{place, place, carriageReturn ? "\r\n" : "\n"}}};
    warnings.add(WarningKind::afterTrailer, place,
                 "this text follows the trailer of an earlier run on its line, so the compiler "
                 "reads it as part of that comment; start it on a line of its own",
                 extent);
  }
}

void warnAboutSongText(std::string_view text, WarningList& warnings) {
  warnAboutTextAfterTrailers(text, warnings);
  bool lineStart = true;   // only blanks so far on this line
  bool passedOver = false; // in a comment or a "#" directive, up to the line end
  bool closedEarly = false;      // a block on this line was closed by other bytes
  bool closingClaimed = false;   // a misspelled opening waits for its "EKOF"
  // A song in UTF-8 may begin with its mark, which belongs to no line's text.
  const size_t firstByte = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  for (size_t position = firstByte; position < text.size();) {
    const char byte = text[position];
    if (opensBlockAt(text, position)) {
      // The number runs up to a space, the notes up to the first "EK".
      const size_t headerEnd = text.find(' ', position + 3);
      if (headerEnd == kNone) return;
      const size_t closing = text.find("EK", headerEnd);
      if (closing == kNone) return;
      const std::string_view notes = text.substr(headerEnd, closing - headerEnd);
      // The block's line ends are dropped: what follows stays on its line,
      // and a ";" in it comments out the rest of that line.
      passedOver = passedOver || notes.find(';') != kNone;
      closedEarly = closedEarly || text.substr(closing, 4) != "EKOF";
      lineStart = false;
      position = closing + static_cast<size_t>(kClosingLength);
      continue;
    }
    if (byte == '\n') {
      lineStart = true;
      passedOver = false;
      closedEarly = false;
      ++position;
      continue;
    }
    if (isBlank(byte) || byte == '\r') {
      ++position;
      continue;
    }
    if (byte == ';' || (byte == '#' && lineStart)) passedOver = true;
    const bool wordStart =
        position == firstByte || isBlank(text[position - 1]) || text[position - 1] == '\n';
    lineStart = false;
    if (passedOver) {
      ++position;
      continue;
    }
    if (const size_t length = wordStart ? misspelledOpeningAt(text, position) : 0) {
      const std::string_view written = text.substr(position, length);
      std::string meant = "EK";
      for (const char letter : written.substr(2)) {
        if (letter != ' ') meant += letter;
      }
      const auto place = static_cast<int64_t>(position);
      const WarningExtent extent{static_cast<int64_t>(length),
                                 {{place, place + static_cast<int64_t>(length), meant}}};
      warnings.add(
          WarningKind::misspelledOpening, place,
          quotedText(written) +
              " opens no echo block: only \"EK\" in capitals "
              "directly followed by the number does, so it goes to the compiler as it stands; "
              "write \"" +
              meant + "\"",
          extent);
      closingClaimed = true;
      position += length;
      continue;
    }
    // "EK0" opens no block either, and its warning tells so.
    if (holdsAt(text, position, "EK0")) {
      closingClaimed = true;
      position += 3;
      continue;
    }
    if (holdsAt(text, position, "EKOF")) {
      if (closingClaimed) {
        closingClaimed = false;
      } else if (!closedEarly) {
        warnings.add(WarningKind::strayClosing, static_cast<int64_t>(position),
                     "\"EKOF\" closes no echo block and goes to the compiler as it stands; delete "
                     "it, or open the block before it with \"EK\" and the number of its definition",
                     WarningExtent{4, {}});
      }
      position += 4;
      continue;
    }
    ++position;
  }
}

}  // namespace quilvane
