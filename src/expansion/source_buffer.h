#ifndef QUILVANE_EXPANSION_SOURCE_BUFFER_H
#define QUILVANE_EXPANSION_SOURCE_BUFFER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <deque>
#include <optional>
#include <vector>

#include "expansion/byte_text.h"

namespace quilvane {

// The text of one song while its echo blocks are expanded.
//
// Blocks are expanded front to back, and each new search for a block begins
// at most two bytes before the block just replaced. The text is kept in three
// parts:
//
//   passed     the bytes the search has gone past, in their final form except
//              for the last two file bytes, in which a block may still begin;
//              new expansion text is appended here, since no block can begin
//              in text that an expansion wrote;
//   pending    expansion text that a block ending inside it handed back;
//              the next search passes it whole;
//   rest       the file's own text that the search has not reached.
//
// Every byte is either the file's own (it stood in the text as read, after the
// definitions became comments) or written by an expansion. The buffer keeps
// that distinction, and for the file's own bytes their offset in the file.
//
// The text length never exceeds kMaximumTextLength, a signed 32-bit count;
// `replaceWithRoom` refuses an edit that would pass it.
class SourceBuffer {
 public:
  static constexpr int64_t kMaximumTextLength = 2147483647;

  // Takes the file's text. Before expansion begins it may still be edited in
  // place through `fileText()`, as long as its length stays the same.
  // `maximumTextLength` lowers the limit, for tests that need to reach it.
  explicit SourceBuffer(std::string fileText, int64_t maximumTextLength = kMaximumTextLength);

  std::string& fileText() { return file_; }

  int64_t textLength() const {
    return passedLength() + pendingLength() + static_cast<int64_t>(file_.size()) - restStart_;
  }
  int64_t maximumTextLength() const { return maximumTextLength_; }
  int64_t passedLength() const { return dropped_ + static_cast<int64_t>(passed_.size()); }
  int64_t pendingLength() const { return static_cast<int64_t>(pendingReversed_.size()); }

  // The byte at `position`, which must be below textLength().
  char byteAt(int64_t position) const {
    if (position < passedLength()) return passed_[static_cast<size_t>(position - dropped_)];
    position -= passedLength();
    if (position < pendingLength()) {
      return pendingReversed_[static_cast<size_t>(pendingLength() - 1 - position)];
    }
    return file_[static_cast<size_t>(restStart_ + position - pendingLength())];
  }
  // True when the byte at `position` was written by an expansion.
  bool isWrittenByExpansion(int64_t position) const;
  // Where the byte at `position` stood in the file, or -1 when an expansion
  // wrote it.
  int64_t fileOffset(int64_t position) const;

  // The passed part that is kept: positions droppedLength() up to
  // passedLength().
  std::string_view passedText() const { return passed_.view(); }
  int64_t droppedLength() const { return dropped_; }
  // Drops the passed part's bytes before `position`, which nothing may ask
  // about or edit again (the caller has handed them on): their room is used
  // again. Positions stay as they were; takeText gives the text from
  // `position` on.
  void dropPassedBefore(int64_t position);

  // The file's own text from the end of the pending part to the end of the
  // text; it starts at position passedLength() + pendingLength().
  std::string_view rest() const {
    return std::string_view(file_).substr(static_cast<size_t>(restStart_));
  }
  // The file's own unread text from `position` to the end of the text, when
  // the rest begins exactly there; none otherwise.
  std::optional<std::string_view> restFrom(int64_t position) const {
    if (position != passedLength() || pendingLength() != 0) return std::nullopt;
    return rest();
  }
  // The file offset of the first byte of the rest.
  int64_t restFileOffset() const { return restStart_; }

  // The end of the last stretch of file bytes in the passed part: a block
  // opening can begin in the passed part only before this position.
  int64_t passedFileEnd() const {
    if (fileRuns_.empty()) return 0;
    return int64_t{fileRuns_.back().passedStart} + fileRuns_.back().length;
  }

  // Moves the search past the pending part.
  void passPending();
  // Moves the search past the first `count` bytes of the rest.
  void passRest(int64_t count);
  // The same in two steps, for a caller that copies the bytes itself while
  // it reads them: room after the passed part for the whole rest and
  // ByteText::kScratchAfterEnd bytes more, and then the move past the first
  // `count` bytes of the rest, which the caller has copied into that room.
  // Nothing else may change the buffer between the two.
  char* roomToPassRest();
  void passCopiedRest(int64_t count);

  // Copies `length` bytes from `position` on into `destination`.
  void copyText(int64_t position, int64_t length, std::string& destination) const;

  // Replaces the bytes from `start` up to `end` with `length` bytes of room,
  // for the caller to fill before the buffer is used again (the
  // ByteText::kScratchAfterEnd bytes after the room may be written too), and
  // gives the room. The new bytes are marked as written by an expansion and
  // end the passed part: the search is passed over them. Bytes between
  // `start` and the end of the passed part are dropped or, from `end` on,
  // handed back to the pending part, which holds expansion text only. Gives
  // null, changing nothing, when `start` and `end` are out of order or out of
  // the text, when a file byte lies in the passed part after `end`, or when
  // the new text length would pass maximumTextLength().
  char* replaceWithRoom(int64_t start, int64_t end, int64_t length);

  // Gives back the last `count` bytes of the room that replaceWithRoom just
  // left, which the caller did not need: the room may be set aside by a bound
  // before its exact size is known.
  void returnRoom(int64_t count);

  // A stretch of the text that holds the file's own bytes, in the text as it
  // stands and in the file as it was read.
  struct FileStretch {
    int64_t textStart;
    int64_t fileStart;
    int64_t length;
  };
  // Where the file's own bytes stand in the whole text, in text order (which
  // is also file order); every other byte was written by an expansion.
  std::vector<FileStretch> fileStretches() const;

  // The whole text, from droppedLength() on, leaving the buffer empty.
  // With `fileText`, the file's text (as edited through `fileText()`) is
  // moved there rather than freed: a caller that reads it after the
  // expansion needs no copy of its own.
  ByteText takeText(std::string* fileText = nullptr);

 private:
  // A stretch of the passed part that holds the file's own bytes. A text
  // never reaches 2^31 bytes, so 32 bits hold every position.
  struct FileRun {
    int32_t passedStart;
    int32_t fileStart;
    int32_t length;
  };

  const FileRun* findFileRun(int64_t position) const;
  // Records that the next `count` bytes of the passed part are the rest's.
  void addFileRun(int64_t count);
  void truncatePassed(int64_t length);
  void dropFront(int64_t count);

  int64_t maximumTextLength_;
  std::string file_;
  int64_t restStart_ = 0;  // offset in file_ where the rest begins
  ByteText passed_;  // the passed part from position dropped_ on
  int64_t dropped_ = 0;
  std::deque<FileRun> fileRuns_;  // in order, not adjacent to one another
  // Stored back to front, so that new expansion text goes in front of it and
  // the search takes bytes from its front, both at the end of the string.
  std::string pendingReversed_;
};

}  // namespace quilvane

#endif
