#include "expansion/block_loop.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "expansion/block_locator.h"
#include "expansion/block_splice.h"
#include "expansion/block_tokenizer.h"
#include "expansion/echo_interleaver.h"
#include "expansion/echo_renderer.h"

static_assert(quilvane::kRenderingSlack <= quilvane::ByteText::kScratchAfterEnd,
              "a rendering may spill into the scratch after the passed text");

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

void warnAboutZeroOpenings(std::string_view fileBytes, int64_t fileOffset, WarningList& warnings) {
  for (size_t at = fileBytes.find("EK0"); at != std::string_view::npos;
       at = fileBytes.find("EK0", at + 3)) {
    warnings.add(WarningKind::zeroBlock, fileOffset + static_cast<int64_t>(at),
                 "\"EK0\" opens no echo block (block numbers start at 1); it is left as written");
  }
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

// The warnings about one expanded block that its parts can tell. The block
// starts at `start` in `text`, which is not yet changed.
void warnAboutBlock(const SourceBuffer& text, int64_t start, std::string_view block,
                    const BlockHeader& header, const TokenizedBlock& tokenized,
                    const EchoSequence& sequence, const DefinitionTable& table,
                    int64_t fileOffset, WarningList& warnings) {
  const std::string name = "echo block " + blockName(block);
  const std::string_view closing =
      block.substr(static_cast<size_t>(tokenized.blockEnd), 4);
  if (closing != "EKOF") {
    warnings.add(WarningKind::closedEarly, fileOffset, name + " is closed by \"" + visibleText(closing) +
                                 "\" rather than \"EKOF\": those bytes are removed with the "
                                 "block, and what follows them stays unexpanded");
  }
  const int32_t number = header.definitionNumber;
  if (number >= DefinitionTable::kSlotCount || number < 0) {
    warnings.add(WarningKind::undefinedDefinition, fileOffset, name + " names definition " + std::to_string(number) +
                                 ", outside 0 to 127; it is expanded with empty fields");
  } else if (!table.isDefined(number)) {
    warnings.add(WarningKind::undefinedDefinition, fileOffset, name + " uses definition " + std::to_string(number) +
                                 ", which no \"@EK\" defines; it is expanded with empty fields");
  }
  const int64_t shift = octaveShiftAfterRendering(sequence, header, tokenized.endOctaveLevel);
  if (shift != 0 && !followedBySteps(text, start + tokenized.blockEnd + 4, shift)) {
    warnings.add(WarningKind::octave, fileOffset, "after " + name + " the music stands " + octaveAdvice(shift));
  }
}

void warnAboutUnfinishedBlock(std::string_view block, int64_t fileOffset, WarningList& warnings) {
  const std::string name = "echo block " + blockName(block);
  if (block.find(' ', 3) == std::string_view::npos) {
    warnings.add(WarningKind::unfinishedBlock, fileOffset, name + " has no space after its number before the end of the song; "
                                    "it is left as written, and no later block is expanded");
  } else {
    warnings.add(WarningKind::unfinishedBlock, fileOffset, name + " is never closed: no \"EKOF\" follows it; it is left as "
                                    "written");
  }
}

// Warns when `written`, the text an expansion just put at `start`, holds a
// block opening (its "K" and digit may follow it): it is left as it stands.
void warnAboutWrittenOpening(const SourceBuffer& text, int64_t start, std::string_view written,
                             const std::string& name, int64_t fileOffset, WarningList& warnings) {
  for (size_t at = written.find('E'); at != std::string_view::npos; at = written.find('E', at + 1)) {
    const int64_t position = start + static_cast<int64_t>(at);
    if (position + 2 < text.textLength() && text.byteAt(position + 1) == 'K' &&
        isOpeningDigit(text.byteAt(position + 2))) {
      std::string opening = "EK";
      opening += text.byteAt(position + 2);
      warnings.add(WarningKind::writtenOpening, fileOffset, "the expansion of echo block " + name + " writes \"" + opening +
                                   "\", which is left as it stands: an expansion is never "
                                   "expanded again");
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

std::optional<int64_t> findNextBlock(SourceBuffer& text, int64_t searchPosition,
                                     WarningList* warnings) {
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
  // The rest up to the next opening is passed; with no opening, all of it.
  char* const room = text.roomToPassRest();
  const std::string_view rest = text.rest();
  const std::optional<int64_t> found = copyUntilEchoBlock(rest, room);
  const int64_t passedCount = found ? *found : static_cast<int64_t>(rest.size());
  if (warnings) {
    warnAboutZeroOpenings(rest.substr(0, static_cast<size_t>(passedCount)), text.restFileOffset(),
                          *warnings);
  }
  text.passCopiedRest(passedCount);
  if (!found) return std::nullopt;
  return text.passedLength();
}

BlockLoopResult expandEchoBlocks(SourceBuffer& text, const DefinitionTable& table,
                                 WarningList* warnings) {
  BlockLoopResult result;
  std::string blockCopy;
  // One definition serves many blocks: what they take from it is made the
  // first time, by definition number; the last entry stands for every number
  // outside 0 to 127, which all use the empty definition.
  struct DefinitionUse {
    explicit DefinitionUse(const BlockHeader& header)
        : fields(header),
          pieces(header),
          timbre(timbrePiece(header.timbre, header.timebre2)) {}
    BlockHeader fields;
    RenderingPieces pieces;
    std::string_view timbre;  // what the splice writes before the rendering
  };
  std::array<std::optional<DefinitionUse>, DefinitionTable::kSlotCount + 1> definitionUses;
  // Holds the lists of the block in hand.
  BlockStorage listStorage;
  int64_t searchPosition = 0;
  while (const std::optional<int64_t> start = findNextBlock(text, searchPosition, warnings)) {
    // The lists of the block spliced last went out of scope with its pass.
    listStorage.releaseAll();
    // Only warnings need the block's place in the file.
    const int64_t fileOffset = warnings ? text.fileOffset(*start) : -1;
    // The block's bytes as one text, position 0 at its opening: the unread
    // file text itself where the block lies wholly in it, else a copy.
    std::string_view block;
    if (*start == text.passedLength() && text.pendingLength() == 0) {
      block = text.rest();
    } else {
      const int64_t extent = findBlockExtent(text, *start);
      if (extent < 0) {
        // Read what there is, so that the warning can say what is missing.
        if (warnings) {
          blockCopy.clear();
          text.copyText(*start, text.textLength() - *start, blockCopy);
          warnAboutUnfinishedBlock(blockCopy, fileOffset, *warnings);
        }
        break;
      }
      blockCopy.clear();
      text.copyText(*start, extent - *start, blockCopy);
      block = blockCopy;
    }
    // The block's own part of its header; the part that comes from its
    // definition is read once per definition.
    const std::optional<BlockHeader> header = readBlockNumber(block, 0);
    const DefinitionUse* definitionUse = nullptr;
    if (header) {
      const int32_t number = header->definitionNumber;
      std::optional<DefinitionUse>& use =
          definitionUses[number >= 0 && number < DefinitionTable::kSlotCount
                             ? static_cast<size_t>(number)
                             : DefinitionTable::kSlotCount];
      if (!use) {
        BlockHeader fields = *header;
        addDefinitionFields(fields, table);
        use.emplace(fields);
      }
      definitionUse = &*use;
    }
    const std::optional<TokenizedBlock> tokenized =
        header ? tokenizeBlock(block, header->headerEnd, &listStorage) : std::nullopt;
    if (!tokenized) {
      if (warnings) warnAboutUnfinishedBlock(block, fileOffset, *warnings);
      break;
    }
    const EchoSequence sequence = buildTokenizedEchoSequence(tokenized->tokens);
    if (warnings) {
      // The block's own part, on the definition's.
      BlockHeader filled = definitionUse->fields;
      filled.blockStart = header->blockStart;
      filled.definitionNumber = header->definitionNumber;
      filled.headerEnd = header->headerEnd;
      warnAboutBlock(text, *start, block, filled, *tokenized, sequence, table, fileOffset,
                     *warnings);
    }

    const int64_t blockEnd = *start + tokenized->blockEnd;
    const int64_t removed = std::min(blockEnd + 4, text.textLength()) - *start;
    const RenderingPieces& pieces = definitionUse->pieces;
    const int64_t timbreLength = static_cast<int64_t>(definitionUse->timbre.size());
    // Room is set aside by a bound that needs no walk over the sequence, and
    // what the rendering does not fill is given back. Only when the bound
    // would pass the length limit is the rendering measured exactly, so that
    // a block is refused only when its real rendering does not fit.
    int64_t renderingRoom = renderedLengthBound(
        static_cast<int64_t>(tokenized->tokens.size()), tokenized->blockEnd - header->headerEnd,
        pieces);
    const int64_t keptLength = text.textLength() - removed + timbreLength;
    if (renderingRoom > text.maximumTextLength() - keptLength) {
      renderingRoom = renderedLength(sequence, pieces);
    }
    char* room = renderingRoom > text.maximumTextLength() - keptLength
                     ? nullptr
                     : spliceRoomForRendering(text, *start, blockEnd, renderingRoom,
                                              definitionUse->timbre);
    if (room == nullptr) {
      result.succeeded = false;
      result.message = "the expanded text would reach " + lengthLimitText(text.maximumTextLength());
      return result;
    }
    // The block's bytes may lie in the buffer's passed part, which the splice
    // has just overwritten; the sequence views `block`, which stays whole: it
    // is the unread file text or a copy.
    const int64_t renderingLength = writeTokenizedEchoSequence(sequence, pieces, room);
    text.returnRoom(renderingRoom - renderingLength);
    const int64_t inserted = timbreLength + renderingLength;
    if (warnings) {
      const std::string_view written(room - (inserted - renderingLength),
                                     static_cast<size_t>(inserted));
      warnAboutWrittenOpening(text, *start, written, blockName(block), fileOffset, *warnings);
    }
    ++result.expandedBlocks;
    searchPosition = *start - 2;
  }
  return result;
}

}  // namespace quilvane
