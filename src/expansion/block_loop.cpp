#include "expansion/block_loop.h"

#include <algorithm>
#include <string_view>

#include "expansion/block_locator.h"
#include "expansion/block_splice.h"
#include "expansion/block_syntax.h"
#include "expansion/block_tokenizer.h"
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

// "EK" and the digits after it, to name a block in a message.
std::string blockName(std::string_view block) {
  size_t end = 2;
  while (end < block.size() && end < 14 && block[end] >= '0' && block[end] <= '9') ++end;
  return std::string(block.substr(0, end));
}

std::string octaveAdvice(int64_t shift) {
  const int64_t count = shift < 0 ? -shift : shift;
  const char step = shift > 0 ? '<' : '>';
  const std::string octaves = std::to_string(count) + (count == 1 ? " octave " : " octaves ");
  const std::string steps = count <= 8 ? "\"" + std::string(static_cast<size_t>(count), step) + "\""
                                       : std::to_string(count) + " \"" + step + "\"";
  return octaves + (shift > 0 ? "higher" : "lower") +
         " than the block's own notes leave it; add " + steps +
         " after \"EKOF\" to keep the notes that follow where they were";
}

// True when the text from `position` on, past spaces, already holds the
// steps that make up for an octave shift: the composer has seen to it.
bool followedBySteps(const SourceBuffer& text, int64_t position, int64_t shift) {
  const int64_t length = text.textLength();
  while (position < length && text.byteAt(position) == ' ') ++position;
  const char step = shift > 0 ? '<' : '>';
  for (int64_t count = shift > 0 ? shift : -shift; count > 0; --count, ++position) {
    if (position >= length || text.byteAt(position) != step) return false;
  }
  return true;
}

// The warnings about one block that is about to be expanded. The block starts
// at `start` in `text`, which is not yet changed; `block` holds its bytes.
void warnAboutBlock(const SourceBuffer& text, int64_t start, std::string_view block,
                    const BlockHeader& header, const TokenizedBlock& tokenized,
                    const EchoSequence& sequence, const DefinitionTable& table,
                    int64_t fileOffset, WarningList& warnings) {
  const std::string name = "echo block " + blockName(block);
  const std::string_view closing =
      block.substr(static_cast<size_t>(tokenized.blockEnd), kClosingLength);
  if (closing != "EKOF") {
    warnings.add(WarningKind::closedEarly, fileOffset,
                 name + " is closed by \"" + visibleText(closing) +
                     "\" rather than \"EKOF\": those bytes are removed with the "
                     "block, and what follows them stays unexpanded");
  }
  const int32_t number = header.definitionNumber;
  if (number >= DefinitionTable::kSlotCount || number < 0) {
    warnings.add(WarningKind::undefinedDefinition, fileOffset,
                 name + " names definition " + std::to_string(number) +
                     ", outside 0 to 127; it is expanded with empty fields");
  } else if (!table.isDefined(number)) {
    warnings.add(WarningKind::undefinedDefinition, fileOffset,
                 name + " uses definition " + std::to_string(number) +
                     ", which no \"@EK\" defines; it is expanded with empty fields");
  }
  const int64_t shift =
      octaveShiftAfterRendering(sequence, *header.definition, tokenized.endOctaveLevel);
  if (shift != 0 && !followedBySteps(text, start + tokenized.blockEnd + kClosingLength, shift)) {
    warnings.add(WarningKind::octave, fileOffset, "after " + name + " the music stands " + octaveAdvice(shift));
  }
}

// The warning about a block that cannot be completed and ends the loop.
void warnAboutUnfinishedBlock(const SourceBuffer& text, int64_t start, int64_t fileOffset,
                              WarningList& warnings) {
  std::string block;
  text.copyText(start, text.textLength() - start, block);
  const std::string name = "echo block " + blockName(block);
  if (block.find(' ', 3) == std::string::npos) {
    warnings.add(WarningKind::unfinishedBlock, fileOffset,
                 name + " has no space after its number before the end of the song; "
                        "it is left as written, and no later block is expanded");
  } else {
    warnings.add(WarningKind::unfinishedBlock, fileOffset,
                 name + " is never closed: no \"EKOF\" follows it; it is left as written");
  }
}

// Warns when `written`, the bytes an expansion just put at `start`, hold a
// block opening (its "K" and digit may follow them): it is left as it stands.
void warnAboutWrittenOpening(const SourceBuffer& text, int64_t start, std::string_view written,
                             std::string_view block, int64_t fileOffset, WarningList& warnings) {
  for (size_t at = written.find('E'); at != std::string_view::npos; at = written.find('E', at + 1)) {
    const int64_t position = start + static_cast<int64_t>(at);
    if (position + 2 < text.textLength() &&
        isBlockOpening('E', text.byteAt(position + 1), text.byteAt(position + 2))) {
      std::string opening = "EK";
      opening += text.byteAt(position + 2);
      warnings.add(WarningKind::writtenOpening, fileOffset,
                   "the expansion of echo block " + blockName(block) + " writes \"" + opening +
                       "\", which is left as it stands: an expansion is never expanded again");
      return;
    }
  }
}

// "2 GiB (2^31 bytes)" for the real limit; the plain count for any other.
std::string lengthLimitText(int64_t maximumTextLength) {
  if (maximumTextLength == SourceBuffer::kMaximumTextLength) return "2 GiB (2^31 bytes)";
  return std::to_string(maximumTextLength + 1) + " bytes";
}

}  // namespace

BlockLoopResult expandEchoBlocks(SourceBuffer& text, const DefinitionTable& table,
                                 WarningList* warnings) {
  BlockLoopResult result;
  PreparedDefinitions definitions(table);
  BlockStorage listStorage;  // the lists of the block in hand
  std::string blockCopy;
  int64_t searchPosition = 0;
  while (const std::optional<int64_t> start = findEchoBlock(text, searchPosition, warnings)) {
    // The lists of the block spliced last went out of scope with its pass.
    listStorage.releaseAll();
    // Only warnings need the block's place in the file.
    const int64_t fileOffset = warnings ? text.fileOffset(*start) : -1;

    const std::optional<std::string_view> block = readBlockBytes(text, *start, blockCopy);
    const std::optional<BlockHeader> header =
        block ? readBlockHeader(*block, 0, definitions) : std::nullopt;
    const std::optional<TokenizedBlock> tokenized =
        header ? tokenizeBlock(*block, header->headerEnd, &listStorage) : std::nullopt;
    if (!tokenized) {
      if (warnings) warnAboutUnfinishedBlock(text, *start, fileOffset, *warnings);
      break;
    }
    const EchoSequence sequence = buildEchoSequence(tokenized->tokens);
    if (warnings) {
      warnAboutBlock(text, *start, *block, *header, *tokenized, sequence, table, fileOffset,
                     *warnings);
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
    if (warnings) warnAboutWrittenOpening(text, *start, *written, *block, fileOffset, *warnings);
    ++result.expandedBlocks;
    searchPosition = *start - 2;
  }
  return result;
}

}  // namespace quilvane
