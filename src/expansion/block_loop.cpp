#include "expansion/block_loop.h"

#include <algorithm>
#include <string_view>

#include "expansion/block_locator.h"
#include "expansion/block_splice.h"
#include "expansion/block_tokenizer.h"
#include "expansion/echo_interleaver.h"
#include "expansion/echo_renderer.h"

namespace quilvane {

namespace {

bool isOpeningDigit(char byte) { return byte >= '1' && byte <= '9'; }

// The end of the block that opens at `start` (the four bytes after its
// closing "E" included, as far as the text goes), or -1 when it cannot be
// completed. Reads byte by byte across the buffer's parts; used only for the
// rare block that does not lie wholly in the file's own unread text.
int64_t findBlockExtent(const SourceBuffer& text, int64_t start) {
  const int64_t length = text.textLength();
  int64_t position = start + 3;
  while (position < length && text.byteAt(position) != ' ') ++position;
  for (++position; position + 1 < length; ++position) {
    if (text.byteAt(position) == 'E' && text.byteAt(position + 1) == 'K') {
      return std::min(position + 4, length);
    }
  }
  return -1;
}

// "2 GiB (2^31 bytes)" for the real limit; the plain count for any other.
std::string lengthLimitText(int64_t maximumTextLength) {
  if (maximumTextLength == SourceBuffer::kMaximumTextLength) return "2 GiB (2^31 bytes)";
  return std::to_string(maximumTextLength + 1) + " bytes";
}

}  // namespace

std::optional<int64_t> findNextBlock(SourceBuffer& text, int64_t searchPosition) {
  const int64_t length = text.textLength();
  // Only the last file bytes of the passed part can begin an opening whose
  // "K" or digit lies after them; past them, until the rest, every "E" was
  // written by an expansion.
  const int64_t fileEnd = text.passedFileEnd();
  for (int64_t position = std::max<int64_t>(searchPosition, 0);
       position < fileEnd && position + 2 < length; ++position) {
    if (text.byteAt(position) == 'E' && text.byteAt(position + 1) == 'K' &&
        isOpeningDigit(text.byteAt(position + 2)) && !text.isWrittenByExpansion(position)) {
      return position;
    }
  }
  text.passPending();
  const std::optional<int64_t> found = findEchoBlock(text.rest(), 0);
  if (!found) return std::nullopt;
  text.passRest(*found);
  return text.passedLength();
}

BlockLoopResult expandEchoBlocks(SourceBuffer& text, const DefinitionTable& table) {
  BlockLoopResult result;
  std::string blockCopy;
  std::string rendered;
  int64_t searchPosition = 0;
  while (const std::optional<int64_t> start = findNextBlock(text, searchPosition)) {
    // The block's bytes as one text, position 0 at its opening: the unread
    // file text itself where the block lies wholly in it, else a copy.
    std::string_view block;
    if (*start == text.passedLength() && text.pendingLength() == 0) {
      block = text.rest();
    } else {
      const int64_t extent = findBlockExtent(text, *start);
      if (extent < 0) break;
      blockCopy.clear();
      text.copyText(*start, extent - *start, blockCopy);
      block = blockCopy;
    }
    const std::optional<BlockHeader> header = readBlockHeader(block, 0, table);
    if (!header) break;
    const std::optional<TokenizedBlock> tokenized = tokenizeBlock(block, header->headerEnd);
    if (!tokenized) break;
    const EchoSequence sequence = buildEchoSequence(tokenized->tokens);

    const int64_t blockEnd = *start + tokenized->blockEnd;
    const int64_t removed = std::min(blockEnd + 4, text.textLength()) - *start;
    const int64_t newLength =
        text.textLength() - removed +
        static_cast<int64_t>(timbrePiece(header->timbre, header->timebre2).size()) +
        renderedLength(sequence, *header);
    rendered.clear();
    if (newLength <= text.maximumTextLength()) {
      rendered.reserve(static_cast<size_t>(newLength - (text.textLength() - removed)));
      appendEchoSequence(sequence, *header, rendered);
    }
    if (newLength > text.maximumTextLength() ||
        !spliceRenderedBlock(text, *start, blockEnd, rendered, header->timbre, header->timebre2)) {
      result.succeeded = false;
      result.errorMessage = "the expanded text would reach " + lengthLimitText(text.maximumTextLength());
      return result;
    }
    ++result.expandedBlocks;
    searchPosition = *start - 2;
  }
  return result;
}

}  // namespace quilvane
