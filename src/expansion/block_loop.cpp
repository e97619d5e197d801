#include "expansion/block_loop.h"

#include <algorithm>
#include <string_view>

#include "expansion/block_locator.h"
#include "expansion/block_record.h"
#include "expansion/block_splice.h"
#include "expansion/block_syntax.h"
#include "expansion/block_tokenizer.h"
#include "expansion/echo_interleaver.h"
#include "expansion/echo_renderer.h"
#include "expansion/prepared_definition.h"
#include "expansion/stretched_block.h"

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

// The room set aside for a block's rendering: a bound from the notes' length
// and their token count (what the rendering does not fill is given back).
// Only when the bound would pass the length limit is the rendering measured
// exactly by `measure`, so that a block is refused only when its real
// rendering does not fit.
template <typename Measure>
int64_t roomForRendering(const SourceBuffer& text, int64_t start, const BlockHeader& header,
                         int64_t blockEnd, int64_t tokenCount, Measure&& measure) {
  const PreparedDefinition& definition = *header.definition;
  const int64_t room = renderedLengthBound(tokenCount, blockEnd - header.headerEnd, definition);
  const int64_t removed = std::min(start + blockEnd + kClosingLength, text.textLength()) - start;
  const int64_t keptLength = text.textLength() - removed + static_cast<int64_t>(definition.timbrePiece().size());
  if (room <= text.maximumTextLength() - keptLength) return room;
  return measure();
}

// "2 GiB (2^31 bytes)" for the real limit; the plain count for any other.
std::string lengthLimitText(int64_t maximumTextLength) {
  if (maximumTextLength == SourceBuffer::kMaximumTextLength) return "2 GiB (2^31 bytes)";
  return std::to_string(maximumTextLength + 1) + " bytes";
}

// The end of the text's start that no later block can change or read,
// when the next search begins at `searchPosition`: at least `handedOver`.
// A later block begins at or after the search's start, unless the rendering
// just written completes an opening that begins in the "EK" bytes before it
// ("EK" + a rendering that begins with a digit); that block's search then
// begins two bytes before it, and the same can happen again while "EK"
// pairs go back. So the final text ends two bytes before the run of "E"
// and "K" bytes that ends at the search's start; a run longer than
// kLongestKeywordRun is not followed, and hands nothing over this time.
// `lookBack` more bytes are kept for what reads the text before a block.
int64_t finalTextEnd(const SourceBuffer& text, int64_t searchPosition, int64_t handedOver,
                     int64_t lookBack) {
  constexpr int64_t kLongestKeywordRun = 64;
  int64_t runStart = std::min(searchPosition, text.passedLength());
  const int64_t lowest = std::max(handedOver, runStart - kLongestKeywordRun);
  while (runStart > lowest && (text.byteAt(runStart - 1) == 'E' || text.byteAt(runStart - 1) == 'K')) --runStart;
  if (runStart == lowest && lowest > handedOver) return handedOver;
  return std::max(handedOver, runStart - 2 - lookBack);
}

// Where each byte of the block copied from `start` of `text` stood in the file.
CopiedBlock copyOfBlock(const SourceBuffer& text, int64_t start, std::string_view bytes) {
  CopiedBlock copy;
  copy.bytes = std::string(bytes);
  for (int64_t position = 0; position < static_cast<int64_t>(bytes.size()); ++position) {
    const int64_t offset = text.fileOffset(start + position);
    if (offset < 0) continue;
    if (!copy.fileBytes.empty()) {
      CopiedBlock::Stretch& last = copy.fileBytes.back();
      if (last.blockPosition + last.length == position && last.fileOffset + last.length == offset) {
        ++last.length;
        continue;
      }
    }
    copy.fileBytes.push_back(CopiedBlock::Stretch{position, offset, 1});
  }
  return copy;
}

// True when the notes hold an "o" followed by a digit, the only blocks whose
// record needs the octave their line sets.
bool mayHoldOctaveCommand(std::string_view notes) {
  for (size_t at = notes.find('o'); at != std::string_view::npos; at = notes.find('o', at + 1)) {
    if (at + 1 < notes.size() && notes[at + 1] >= '0' && notes[at + 1] <= '9') return true;
  }
  return false;
}

// What the record keeps of the block the loop stops at.
UnfinishedBlock recordUnfinishedBlock(const SourceBuffer& text, int64_t start) {
  UnfinishedBlock unfinished;
  unfinished.opening = text.fileOffset(start);
  const int64_t length = text.textLength();
  for (int64_t position = start; position < length && position - start < 14; ++position) {
    unfinished.head.push_back(text.byteAt(position));
  }
  for (int64_t position = start + 3; position < length && !unfinished.spaceAfterNumber; ++position) {
    unfinished.spaceAfterNumber = text.byteAt(position) == ' ';
  }
  return unfinished;
}

}  // namespace

Result<BlockLoopCounts> expandEchoBlocks(SourceBuffer& text, const DefinitionTable& table,
                                         const BlockLoopSettings& settings) {
  BlockLoopRecord* const record = settings.record;
  FinalTextSink* const sink = settings.sink;
  const int64_t stretchLength = settings.stretchLength;
  const int64_t handOverLength = settings.handOverLength;
  BlockLoopCounts result;
  PreparedDefinitions definitions(table);
  BlockStorage listStorage;  // the lists of the block in hand
  std::string blockCopy;
  int64_t searchPosition = 0;
  FileRange passed;
  while (const std::optional<int64_t> start =
             findEchoBlock(text, searchPosition, record ? &passed : nullptr)) {
    // The lists of the block spliced last went out of scope with its pass.
    listStorage.releaseAll();

    const std::optional<std::string_view> block = readBlockBytes(text, *start, blockCopy);
    const std::optional<BlockHeader> header =
        block ? readBlockHeader(*block, 0, definitions) : std::nullopt;
    const int64_t blockEnd = header ? findBlockClosing(*block, header->headerEnd) : -1;
    if (blockEnd < 0) {
      if (record) record->unfinished = recordUnfinishedBlock(text, *start);
      break;
    }
    const PreparedDefinition& definition = *header->definition;

    if (record) {
      // A block that opens in an earlier one's rendering replaces part of it.
      for (auto earlier = record->blocks.rbegin();
           earlier != record->blocks.rend() && earlier->renderingEnd > *start; ++earlier) {
        earlier->renderingEnd = -1;
      }
      BlockRecord& entry = record->blocks.emplace_back();
      entry.opening = text.fileOffset(*start);
      entry.passedBefore = passed;
      entry.definitionNumber = header->definitionNumber;
      entry.headerEnd = static_cast<int32_t>(header->headerEnd);
      entry.blockEnd = static_cast<int32_t>(blockEnd);
      // Nearly every block begins the file's unread text; the bytes of one
      // that does not are kept, since later splices overwrite them.
      if (!text.restFrom(*start)) {
        entry.copyIndex = static_cast<int32_t>(record->copies.size());
        record->copies.push_back(copyOfBlock(text, *start, *block));
      }
      const std::string_view notes =
          block->substr(static_cast<size_t>(header->headerEnd),
                        static_cast<size_t>(blockEnd - header->headerEnd));
      if (mayHoldOctaveCommand(notes)) entry.octaveOnLine = octaveOnLineBefore(text, *start);
    }

    // The block's bytes may lie in the buffer's passed part, which the splice
    // overwrites; the tokens view `block`, which stays whole: it is the
    // unread file text or a copy.
    std::optional<std::string_view> written;
    if (blockEnd - header->headerEnd <= stretchLength) {
      // A short block's lists are read once rather than once to count and
      // once to render.
      const TokenizedBlock tokenized =
          tokenizeStretch(*block, header->headerEnd, blockEnd, 8, &listStorage);
      const int64_t room = roomForRendering(
          text, *start, *header, blockEnd, static_cast<int64_t>(tokenized.tokens.size()),
          [&] { return renderedLength(tokenized.tokens, definition); });
      written = spliceRenderedBlock(text, *start, *start + blockEnd, definition.timbrePiece(), room,
                                    [&](char* destination) {
                                      return renderEchoSequence(tokenized.tokens, definition, destination);
                                    });
    } else {
      // A long block a stretch at a time: its token count first, for the
      // room, then its rendering, with no list that grows with the block.
      const StretchedNotes notes{*block, header->headerEnd, blockEnd, stretchLength};
      const int64_t room =
          roomForRendering(text, *start, *header, blockEnd, countTokensByStretch(notes, listStorage),
                           [&] { return measureByStretch(notes, definition, listStorage); });
      written = spliceRenderedBlock(text, *start, *start + blockEnd, definition.timbrePiece(), room,
                                    [&](char* destination) {
                                      return renderByStretch(notes, definition, listStorage, destination);
                                    });
    }
    if (!written) {
      return failed("the expanded text would reach " + lengthLimitText(text.maximumTextLength()));
    }
    if (record) {
      BlockRecord& entry = record->blocks.back();
      entry.renderingEnd = *start + static_cast<int64_t>(written->size());
      recordWrittenKeywords(text, *start, *written, entry);
    }
    ++result.expandedBlocks;
    searchPosition = *start - 2;
    if (sink) {
      // What was handed over is dropped at once, never read again: the
      // passed part the buffer keeps begins where the hand-over ended.
      const int64_t handedOver = text.droppedLength();
      const int64_t finalEnd =
          finalTextEnd(text, searchPosition, handedOver, record ? kRecordLookBack : 0);
      if (finalEnd - handedOver >= handOverLength) {
        sink->take(text.passedText().substr(0, static_cast<size_t>(finalEnd - handedOver)));
        // Its room takes the rest.
        text.dropPassedBefore(finalEnd);
        result.handedOver = finalEnd;
      }
    }
  }
  if (record) record->passedAfter = passed;
  return result;
}

}  // namespace quilvane
