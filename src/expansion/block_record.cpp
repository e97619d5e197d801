/*
 * Serves the block loop twice for each block it records, then gives the blocks back once the loop
 * is over. While the loop runs, the text before a block is read for its octave, and the text
 * around its rendering for syntax the splice has formed. Afterwards the recorded positions are
 * enough to tokenize each block again without a new search, either from the file's text or from
 * the copy kept of it. Positions in a block then lead back to file offsets.
 */
#include "expansion/block_record.h"

#include <algorithm>

#include "expansion/block_syntax.h"

namespace quilvane {

namespace {

bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }

}  // namespace

std::optional<int64_t> octaveOnLineBefore(const SourceBuffer& text, int64_t start) {
  constexpr int64_t kLongestLookBack = 4096;
  // The walk back tests the byte before `lineStart` first, so it reads up to 4097 bytes before
  // `start`, one more than the limit.
  static_assert(kLongestLookBack + 1 < kRecordLookBack, "the loop keeps what the record reads");
  int64_t lineStart = start;
  while (lineStart > 0 && text.byteAt(lineStart - 1) != '\n') {
    if (start - lineStart >= kLongestLookBack) return std::nullopt;
    --lineStart;
  }
  // Stays empty until an "o" with a digit is read, so steps before it count for nothing: "<o4>><"
  // gives 5.
  std::optional<int64_t> octave;
  for (int64_t position = lineStart; position < start; ++position) {
    const char byte = text.byteAt(position);
    // One of these anywhere between the line's start and the block gives none, even after an
    // octave was found.
    if (byte == '#' || byte == ';' || byte == '[' || byte == ']' || byte == '{' || byte == '}') {
      return std::nullopt;
    }
    if (byte == 'o' && position + 1 < start && isDigit(text.byteAt(position + 1))) {
      int64_t number = 0;
      // Stops once the number has four digits, so it cannot overflow: "o12345" gives 1234, and the
      // outer loop passes over the "5".
      while (position + 1 < start && isDigit(text.byteAt(position + 1)) && number < 1000) {
        number = number * 10 + (text.byteAt(++position) - '0');
      }
      octave = number;
    } else if (octave && (byte == '<' || byte == '>')) {
      *octave += byte == '>' ? 1 : -1;
    }
  }
  return octave;
}

// Must run after the splice, on an entry whose two keyword fields are still unset: each keeps the
// first match only.
void recordWrittenKeywords(const SourceBuffer& text, int64_t start, std::string_view written,
                           BlockRecord& record) {
  const int64_t length = text.textLength();
  const int64_t end = start + static_cast<int64_t>(written.size());
  // The byte at `position`, from the written bytes where it is one of them.
  const auto byteAt = [&](int64_t position) {
    return position >= start && position < end ? written[static_cast<size_t>(position - start)]
                                               : text.byteAt(position);
  };
  // An opening whose "E" is written, or an "@EK" with any byte written; both
  // may end up to two bytes after the written bytes.
  const auto check = [&](int64_t position) {
    if (position < 0 || position + 2 >= length) return;
    const char first = byteAt(position);
    const char second = byteAt(position + 1);
    const char third = byteAt(position + 2);
    if (record.writtenOpeningDigit == '\0' && position >= start &&
        isBlockOpening(first, second, third)) {
      record.writtenOpeningDigit = third;
    }
    if (record.writtenDefinitionKeyword == BlockRecord::WrittenKeyword::none && first == '@' &&
        second == 'E' && third == 'K') {
      record.writtenDefinitionKeyword = position < start ? BlockRecord::WrittenKeyword::beginsBefore
                                                         : BlockRecord::WrittenKeyword::beginsInside;
    }
  };
  // With "@E" before the rendering and a "K" beginning it, the keyword starts at `start - 2`; with
  // only "@" before it, at `start - 1`. Near the text's beginning these are negative, which
  // `check` turns away.
  check(start - 2);
  check(start - 1);
  for (size_t at = written.find('E'); at != std::string_view::npos && record.writtenOpeningDigit == '\0';
       at = written.find('E', at + 1)) {
    check(start + static_cast<int64_t>(at));
  }
  for (size_t at = written.find('@'); at != std::string_view::npos &&
                        record.writtenDefinitionKeyword == BlockRecord::WrittenKeyword::none;
       at = written.find('@', at + 1)) {
    // An "@" that is the last written byte still goes to `check`, since its "EK" may follow in the
    // text.
    if (at + 1 < written.size() && written[at + 1] != 'E') continue;
    check(start + static_cast<int64_t>(at));
  }
}

int64_t RecordedBlock::placeOf(size_t position) const {
  if (copy == nullptr) return record.opening + static_cast<int64_t>(position);
  const int64_t at = static_cast<int64_t>(position);
  // The first stretch that ends after the position.
  const auto stretch = std::upper_bound(
      copy->fileBytes.begin(), copy->fileBytes.end(), at,
      [](int64_t wanted, const CopiedBlock::Stretch& each) { return wanted < each.blockPosition + each.length; });
  // With stretches at block positions 0 to 1 and 5 to 7, position 3 finds the second, which begins
  // after it: an expansion wrote that byte.
  if (stretch == copy->fileBytes.end() || at < stretch->blockPosition) return record.opening;
  return stretch->fileOffset + (at - stretch->blockPosition);
}

void forEachRecordedBlock(std::string_view fileText, const BlockLoopRecord& record,
                          const DefinitionTable& table,
                          const std::function<void(const RecordedBlock&)>& visit) {
  PreparedDefinitions definitions(table);
  BlockStorage storage;
  for (const BlockRecord& block : record.blocks) {
    storage.releaseAll();
    const CopiedBlock* const copy =
        block.copyIndex < 0 ? nullptr : &record.copies[static_cast<size_t>(block.copyIndex)];
    const std::string_view bytes =
        copy != nullptr ? std::string_view(copy->bytes) : fileText.substr(static_cast<size_t>(block.opening));
    // `blockStart` stays 0, because `bytes` begins at the block's opening.
    BlockHeader header;
    header.definitionNumber = block.definitionNumber;
    header.headerEnd = block.headerEnd;
    header.definition = &definitions.forNumber(block.definitionNumber);
    // The same bytes give the same tokens as the loop read.
    const TokenizedBlock tokenized = tokenizeStretch(bytes, block.headerEnd, block.blockEnd, 8, &storage);
    visit(RecordedBlock{block, bytes, copy, header, tokenized});
  }
  storage.releaseAll();
}

}  // namespace quilvane
