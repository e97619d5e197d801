#include "expansion/block_tokenizer.h"

#include "expansion/block_syntax.h"
#include "expansion/block_tokenizer_readers.h"

namespace quilvane {

namespace {

// The position of the first closing at or after `from`, or -1. Every "E"
// after the header end comes to the closing test, whatever stands before it,
// so the closing is simply the first "EK"; the readers then run over the
// notes alone.
int64_t findClosing(std::string_view text, int64_t from) {
  for (size_t at = text.find('E', static_cast<size_t>(from)); at != std::string_view::npos;
       at = text.find('E', at + 1)) {
    if (closesBlockAt(text, at)) return static_cast<int64_t>(at);
  }
  return -1;
}

template <TokenizerReader Reader>
std::optional<TokenizedBlock> tokenizeWith(std::string_view text, int64_t headerEnd,
                                           BlockStorage* storage) {
  const int64_t blockEnd = findClosing(text, headerEnd);
  if (blockEnd < 0) return std::nullopt;
  const auto* const textStart = reinterpret_cast<const unsigned char*>(text.data());
  const tokenizer::NotesInText where{textStart, textStart + headerEnd, textStart + blockEnd,
                                     textStart + text.size()};
  std::optional<TokenizedBlock> block(std::in_place);
  block->blockEnd = blockEnd;
  if constexpr (Reader == TokenizerReader::byByte) {
    tokenizer::readTokensByByte(where, storage, *block);
  } else {
#if defined(QUILVANE_HAVE_SIXTEEN_BYTE_MASKS)
    tokenizer::readTokensBySixteenBytes(where, storage, *block);
#endif
  }
  return block;
}

}  // namespace

std::optional<TokenizedBlock> tokenizeBlock(std::string_view text, int64_t headerEnd,
                                           BlockStorage* storage) {
  return tokenizeWith<tokenizer::kFastestReader>(text, headerEnd, storage);
}

const std::vector<TokenizerReader>& availableTokenizerReaders() {
  static const std::vector<TokenizerReader> kReaders = {
      TokenizerReader::byByte,
#if defined(QUILVANE_HAVE_SIXTEEN_BYTE_MASKS)
      TokenizerReader::sixteenBytes,
#endif
  };
  return kReaders;
}

const char* tokenizerReaderName(TokenizerReader reader) {
  return reader == TokenizerReader::byByte ? "by_byte" : "sixteen_bytes";
}

std::optional<TokenizedBlock> tokenizeBlockWith(TokenizerReader reader, std::string_view text,
                                               int64_t headerEnd, BlockStorage* storage) {
  // Only a reader that was built can be asked for; the 16-byte one is then
  // the fastest.
  if (reader == tokenizer::kFastestReader) {
    return tokenizeWith<tokenizer::kFastestReader>(text, headerEnd, storage);
  }
  return tokenizeWith<TokenizerReader::byByte>(text, headerEnd, storage);
}

}  // namespace quilvane
