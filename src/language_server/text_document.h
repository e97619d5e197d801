#ifndef QUILVANE_LANGUAGE_SERVER_TEXT_DOCUMENT_H
#define QUILVANE_LANGUAGE_SERVER_TEXT_DOCUMENT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quilvane {

// How the characters of a position are counted, as the client and the
// server agree at initialization: UTF-16 code units (the protocol's
// default) or UTF-8 bytes.
enum class PositionEncoding { utf16, utf8 };

// A place in a document as the protocol names it: a line from 0 and a
// character offset in the line from 0, in the agreed encoding.
struct DocumentPosition {
  int64_t line = 0;
  int64_t character = 0;
  bool operator==(const DocumentPosition&) const = default;
};

// The text of one open document, held as UTF-8 bytes, with the places where
// its lines begin. Lines end as the protocol says: at "\n", "\r\n" or a
// "\r" alone, the line end belonging to no line's characters.
class TextDocument {
 public:
  explicit TextDocument(std::string text = {});

  const std::string& text() const { return text_; }
  int64_t lineCount() const { return static_cast<int64_t>(lineStarts_.size()); }
  // The file offset where line `line` starts, and where its characters end
  // (before its line end).
  int64_t lineStart(int64_t line) const;
  int64_t lineContentEnd(int64_t line) const;
  // The line that holds the byte at `offset` (the last line for the end).
  int64_t lineOf(int64_t offset) const;

  // The byte offset of `position`, as the protocol reads one that is off
  // the text: a character past its line's end stands for the end of the
  // line, a line past the last for the end of the text; a character inside
  // a character of the text (half of a UTF-16 pair, a byte of a UTF-8
  // sequence) for the start of that character.
  int64_t offsetOf(DocumentPosition position, PositionEncoding encoding) const;
  // The position of the byte at `offset` (0 to the text's length); a byte
  // inside a character or a line end stands at the start of that character
  // or line end.
  DocumentPosition positionOf(int64_t offset, PositionEncoding encoding) const;

  // Replaces the bytes from `start` up to `end` (0 <= start <= end <= the
  // length) by `text`.
  void replace(int64_t start, int64_t end, std::string_view text);
  // Replaces the whole text.
  void setText(std::string text);

 private:
  void findLines();

  std::string text_;
  std::vector<int64_t> lineStarts_;  // never empty: line 0 starts at 0
};

// Positions of many offsets of one document that come nearly in order, as
// a song's diagnostics do: each is counted on from the one before where it
// stands later on the same line, so that many places on one long line cost
// the line once, not once each.
class PositionFinder {
 public:
  PositionFinder(const TextDocument& document, PositionEncoding encoding)
      : document_(document), encoding_(encoding) {}
  DocumentPosition positionOf(int64_t offset);

 private:
  const TextDocument& document_;
  PositionEncoding encoding_;
  int64_t line_ = -1;
  int64_t offset_ = 0;  // the last offset found, on line_
  int64_t units_ = 0;   // its character
};

}  // namespace quilvane

#endif
