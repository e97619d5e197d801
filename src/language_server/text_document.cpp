#include "language_server/text_document.h"

#include <algorithm>
#include <utility>

namespace quilvane {

namespace {

// The length of the UTF-8 character that starts at `at` (before `end`) and
// the code units it takes in `encoding`. A byte that starts no whole,
// well-formed character counts as one character of its own, one unit in
// either encoding (documents come as JSON text, which is UTF-8, so only a
// defensive case).
struct CharacterSize {
  int64_t bytes;
  int64_t units;
};
CharacterSize characterAt(const std::string& text, int64_t at, int64_t end,
                          PositionEncoding encoding) {
  const auto lead = static_cast<unsigned char>(text[static_cast<size_t>(at)]);
  int64_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  if (length > 1) {
    if (at + length > end) return {1, 1};
    for (int64_t next = 1; next < length; ++next) {
      const auto byte = static_cast<unsigned char>(text[static_cast<size_t>(at + next)]);
      if ((byte & 0xC0) != 0x80) return {1, 1};
    }
  }
  if (encoding == PositionEncoding::utf8) return {length, length};
  return {length, length == 4 ? 2 : 1};  // beyond the Basic Multilingual Plane: a surrogate pair
}

// Counts characters from `from` on line content ending at `end`, until
// `units` code units are passed or `limit` bytes are reached; gives the
// byte offset and the units counted.
std::pair<int64_t, int64_t> walk(const std::string& text, int64_t from, int64_t end, int64_t limit,
                                 int64_t units, PositionEncoding encoding) {
  int64_t at = from;
  int64_t counted = 0;
  while (at < end && at < limit) {
    const CharacterSize character = characterAt(text, at, end, encoding);
    if (counted + character.units > units || at + character.bytes > limit) break;
    at += character.bytes;
    counted += character.units;
  }
  return {at, counted};
}

}  // namespace

TextDocument::TextDocument(std::string text) : text_(std::move(text)) { findLines(); }

void TextDocument::findLines() {
  lineStarts_.assign(1, 0);
  const size_t size = text_.size();
  const char* bytes = text_.data();
  for (size_t at = 0; at < size; ++at) {
    const char byte = bytes[at];
    if (byte == '\n') {
      lineStarts_.push_back(static_cast<int64_t>(at + 1));
    } else if (byte == '\r' && (at + 1 == size || bytes[at + 1] != '\n')) {
      lineStarts_.push_back(static_cast<int64_t>(at + 1));
    }
  }
}

int64_t TextDocument::lineStart(int64_t line) const { return lineStarts_[static_cast<size_t>(line)]; }

int64_t TextDocument::lineContentEnd(int64_t line) const {
  if (line + 1 >= lineCount()) return static_cast<int64_t>(text_.size());
  int64_t end = lineStarts_[static_cast<size_t>(line + 1)];
  if (text_[static_cast<size_t>(end - 1)] == '\n') {
    --end;
    if (end > lineStart(line) && text_[static_cast<size_t>(end - 1)] == '\r') --end;
  } else {
    --end;  // a "\r" alone
  }
  return end;
}

int64_t TextDocument::lineOf(int64_t offset) const {
  const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  return static_cast<int64_t>(after - lineStarts_.begin()) - 1;
}

int64_t TextDocument::offsetOf(DocumentPosition position, PositionEncoding encoding) const {
  if (position.line < 0) return 0;
  if (position.line >= lineCount()) return static_cast<int64_t>(text_.size());
  const int64_t start = lineStart(position.line);
  const int64_t end = lineContentEnd(position.line);
  return walk(text_, start, end, end, std::max<int64_t>(position.character, 0), encoding).first;
}

DocumentPosition TextDocument::positionOf(int64_t offset, PositionEncoding encoding) const {
  offset = std::clamp<int64_t>(offset, 0, static_cast<int64_t>(text_.size()));
  const int64_t line = lineOf(offset);
  const int64_t start = lineStart(line);
  const int64_t end = lineContentEnd(line);
  const int64_t units = walk(text_, start, end, offset, INT64_MAX, encoding).second;
  return {line, units};
}

void TextDocument::replace(int64_t start, int64_t end, std::string_view text) {
  text_.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), text);
  findLines();
}

void TextDocument::setText(std::string text) {
  text_ = std::move(text);
  findLines();
}

DocumentPosition PositionFinder::positionOf(int64_t offset) {
  offset = std::clamp<int64_t>(offset, 0, static_cast<int64_t>(document_.text().size()));
  const bool sameLine = line_ >= 0 && offset >= offset_ &&
                        (line_ + 1 >= document_.lineCount() || offset < document_.lineStart(line_ + 1));
  if (!sameLine) {
    line_ = document_.lineOf(offset);
    offset_ = document_.lineStart(line_);
    units_ = 0;
  }
  const auto [at, units] = walk(document_.text(), offset_, document_.lineContentEnd(line_), offset,
                                INT64_MAX, encoding_);
  offset_ = at;
  units_ += units;
  return {line_, units_};
}

}  // namespace quilvane
