#include "expansion/block_locator.h"

#include <algorithm>

#include "common/leading_integer.h"
#include "expansion/block_syntax.h"
#include "expansion/opening_search.h"

namespace quilvane {

std::optional<int64_t> findEchoBlock(SourceBuffer& text, int64_t searchPosition,
                                     FileRange* passed) {
  if (passed) *passed = FileRange{};
  const int64_t length = text.textLength();
  // Only the last file bytes of the passed part can begin an opening whose
  // "K" or digit lies after them; past them, until the rest, every "E" was
  // written by an expansion.
  const int64_t fileEnd = text.passedFileEnd();
  for (int64_t position = std::max<int64_t>(searchPosition, 0);
       position < fileEnd && position + 2 < length; ++position) {
    if (isBlockOpening(text.byteAt(position), text.byteAt(position + 1), text.byteAt(position + 2)) &&
        !text.isWrittenByExpansion(position)) {
      return position;
    }
  }
  // A search that begins further on passes what lies before it first.
  const int64_t unreadStart = text.passedLength() + text.pendingLength();
  if (searchPosition > unreadStart) text.passRest(std::min(searchPosition, length) - unreadStart);
  // The rest up to the next opening is passed; with no opening, all of it.
  char* const room = text.roomToPassRest();
  const std::string_view rest = text.rest();
  const std::optional<int64_t> found = copyUntilOpening(rest, room);
  const int64_t passedCount = found ? *found : static_cast<int64_t>(rest.size());
  if (passed) *passed = FileRange{text.restFileOffset(), passedCount};
  text.passCopiedRest(passedCount);
  if (!found) return std::nullopt;
  return text.passedLength();
}

std::optional<BlockHeader> readBlockHeader(std::string_view text, int64_t openingPosition,
                                           PreparedDefinitions& definitions) {
  const size_t numberStart = static_cast<size_t>(openingPosition) + 2;
  if (numberStart >= text.size()) return std::nullopt;
  BlockHeader header;
  header.blockStart = openingPosition;
  // Nearly every number text is a digit or two and the space: read it at
  // once, and go the long way for anything else.
  size_t position = numberStart;
  int32_t number = 0;
  while (position < numberStart + 3 && position < text.size() && text[position] >= '0' &&
         text[position] <= '9') {
    number = number * 10 + (text[position] - '0');
    ++position;
  }
  if (position == numberStart || position >= text.size() || text[position] != ' ') {
    position = text.find(' ', numberStart + 1);
    if (position == std::string_view::npos) return std::nullopt;
    number = leadingInteger(text.substr(numberStart, position - numberStart));
  }
  header.definitionNumber = number;
  header.headerEnd = static_cast<int64_t>(position);
  header.definition = &definitions.forNumber(number);
  return header;
}

}  // namespace quilvane
