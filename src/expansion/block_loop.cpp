#include "expansion/block_loop.h"

#include <algorithm>
#include <string_view>

#include "expansion/block_locator.h"
#include "expansion/block_splice.h"
#include "expansion/block_syntax.h"
#include "expansion/block_tokenizer.h"
#include "expansion/block_warnings.h"
#include "expansion/echo_interleaver.h"
#include "expansion/echo_renderer.h"
#include "expansion/prepared_definition.h"

namespace quilvane {

namespace {

// The end of the block that opens at `start` (the four bytes after its
// closing "E" included, as far as the text goes), or -1 when it cannot be
// completed. Reads byte by byte across the buffer's parts; used only for the
// rare block that does not begin the file's own unread text.
int64_t findBlockExtent(const SourceBuffer& text, int64_t start) {
  const int64_t length = text.textLength();
  int64_t position = start + 3;
  while (position < length && text.byteAt(position) != ' ') ++position;
  for (++position; position + 1 < length; ++position) {
    if (isBlockClosing(text.byteAt(position), text.byteAt(position + 1))) {
      return std::min(position + kClosingLength, length);
    }
  }
  return -1;
}

// The bytes of the block that opens at `start`, position 0 at its opening:
// the file's unread text itself where the block begins it, which is nearly
// always, else a copy in `copy` up to the end of the block. None when a copy
// finds that the block cannot be completed.
std::optional<std::string_view> readBlockBytes(const SourceBuffer& text, int64_t start,
                                               std::string& copy) {
  if (const std::optional<std::string_view> rest = text.restFrom(start)) return rest;
  const int64_t extent = findBlockExtent(text, start);
  if (extent < 0) return std::nullopt;
  copy.clear();
  text.copyText(start, extent - start, copy);
  return copy;
}

// The room set aside for a block's rendering: a bound that needs no walk over
// the sequence (what the rendering does not fill is given back). Only when
// the bound would pass the length limit is the rendering measured exactly, so
// that a block is refused only when its real rendering does not fit.
int64_t roomForRendering(const SourceBuffer& text, int64_t start, const BlockHeader& header,
                         const TokenizedBlock& tokenized, const EchoSequence& sequence) {
  const PreparedDefinition& definition = *header.definition;
  const int64_t room = renderedLengthBound(static_cast<int64_t>(tokenized.tokens.size()),
                                           tokenized.blockEnd - header.headerEnd, definition);
  const int64_t removed = std::min(start + tokenized.blockEnd + kClosingLength, text.textLength()) - start;
  const int64_t keptLength = text.textLength() - removed + static_cast<int64_t>(definition.timbrePiece().size());
  if (room <= text.maximumTextLength() - keptLength) return room;
  return renderedLength(sequence, definition);
}

// "2 GiB (2^31 bytes)" for the real limit; the plain count for any other.
std::string lengthLimitText(int64_t maximumTextLength) {
  if (maximumTextLength == SourceBuffer::kMaximumTextLength) return "2 GiB (2^31 bytes)";
  return std::to_string(maximumTextLength + 1) + " bytes";
}

}  // namespace

BlockLoopResult expandEchoBlocks(SourceBuffer& text, const DefinitionTable& table,
                                 WarningList* warnings, std::vector<ExpandedBlock>* record) {
  BlockLoopResult result;
  PreparedDefinitions definitions(table);
  BlockStorage listStorage;  // the lists of the block in hand
  std::string blockCopy;
  int64_t searchPosition = 0;
  while (const std::optional<int64_t> start = findEchoBlock(text, searchPosition, warnings)) {
    // The lists of the block spliced last went out of scope with its pass.
    listStorage.releaseAll();

    const std::optional<std::string_view> block = readBlockBytes(text, *start, blockCopy);
    const std::optional<BlockHeader> header =
        block ? readBlockHeader(*block, 0, definitions) : std::nullopt;
    const std::optional<TokenizedBlock> tokenized =
        header ? tokenizeBlock(*block, header->headerEnd, &listStorage) : std::nullopt;
    if (!tokenized) {
      if (warnings) warnAboutUnfinishedBlock(text, *start, *warnings);
      break;
    }
    const EchoSequence sequence = buildEchoSequence(tokenized->tokens);
    // The block's place in the file, for warnings only: the splice overwrites it.
    const int64_t opening = warnings ? text.fileOffset(*start) : -1;
    if (warnings) {
      warnAboutBlock(BlockInSong{text, *start, *block, *header, *tokenized, sequence, table},
                     *warnings);
    }
    if (record) {
      // A block that opens in an earlier one's rendering replaces part of it.
      for (auto earlier = record->rbegin(); earlier != record->rend() && earlier->renderingEnd > *start;
           ++earlier) {
        earlier->renderingEnd = -1;
      }
      record->push_back(recordExpandedBlock(text, *start, *block, *header, *tokenized, sequence));
    }

    // The block's bytes may lie in the buffer's passed part, which the splice
    // overwrites; the sequence views `block`, which stays whole: it is the
    // unread file text or a copy.
    const PreparedDefinition& definition = *header->definition;
    const std::optional<std::string_view> written = spliceRenderedBlock(
        text, *start, *start + tokenized->blockEnd, definition.timbrePiece(),
        roomForRendering(text, *start, *header, *tokenized, sequence),
        [&](char* room) { return renderEchoSequence(sequence, definition, room); });
    if (!written) {
      result.succeeded = false;
      result.message = "the expanded text would reach " + lengthLimitText(text.maximumTextLength());
      return result;
    }
    if (record) record->back().renderingEnd = *start + static_cast<int64_t>(written->size());
    if (warnings) warnAboutWrittenText(text, *start, opening, *written, *block, *warnings);
    ++result.expandedBlocks;
    searchPosition = *start - 2;
  }
  return result;
}

}  // namespace quilvane
