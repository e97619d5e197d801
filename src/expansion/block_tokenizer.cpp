#include "expansion/block_tokenizer.h"

#include <algorithm>

#include "expansion/block_syntax.h"
#include "expansion/block_tokenizer_readers.h"

namespace quilvane {

namespace {

template <TextReader Reader>
TokenizedBlock readStretch(std::string_view text, int64_t from, int64_t to, int64_t levelBefore,
                           BlockStorage* storage) {
  const auto* const textStart = reinterpret_cast<const unsigned char*>(text.data());
  const tokenizer::NotesInText where{textStart, textStart + from, textStart + to,
                                     textStart + text.size(), levelBefore};
  TokenizedBlock block;
  block.blockEnd = to;
  if constexpr (Reader == TextReader::byByte) {
    tokenizer::readTokensByByte(where, storage, block);
  } else {
#if defined(QUILVANE_HAVE_SIXTEEN_BYTE_MASKS)
    tokenizer::readTokensBySixteenBytes(where, storage, block);
#endif
  }
  return block;
}

template <TextReader Reader>
std::optional<TokenizedBlock> tokenizeWith(std::string_view text, int64_t headerEnd,
                                           BlockStorage* storage) {
  const int64_t blockEnd = findBlockClosing(text, headerEnd);
  if (blockEnd < 0) return std::nullopt;
  return readStretch<Reader>(text, headerEnd, blockEnd, 8, storage);
}

}  // namespace

// Every "E" after the header end comes to the closing test, whatever stands
// before it, so the closing is simply the first "EK"; the readers then run
// over the notes alone.
int64_t findBlockClosing(std::string_view text, int64_t from) {
  for (size_t at = text.find('E', static_cast<size_t>(from)); at != std::string_view::npos;
       at = text.find('E', at + 1)) {
    if (closesBlockAt(text, at)) return static_cast<int64_t>(at);
  }
  return -1;
}

// A note letter or a byte that ends non-note tokens always begins a token,
// whatever the state before it, and ends any token before it; after a space
// the state is the one at the header end (between tokens, no note before),
// which is where every reader starts. The octave level is the one thing
// carried over, and the reader is given it. Past `from` + `length`, up to the
// end found, no byte is a note letter, a token end or a space (but the last),
// so the state "between tokens" only runs on from before: at most one token
// begins there.
int64_t findStretchEnd(std::string_view text, int64_t from, int64_t notesEnd, int64_t length) {
  if (length >= notesEnd - from) return notesEnd;
  for (int64_t at = from + std::max<int64_t>(length, 1); at < notesEnd; ++at) {
    const tokenizer::ByteClass byteClass =
        tokenizer::kByteClasses[static_cast<unsigned char>(text[static_cast<size_t>(at)])];
    if (byteClass == tokenizer::ByteClass::noteLetter || byteClass == tokenizer::ByteClass::tokenEnd ||
        text[static_cast<size_t>(at - 1)] == ' ') {
      return at;
    }
  }
  return notesEnd;
}

std::optional<TokenizedBlock> tokenizeBlock(std::string_view text, int64_t headerEnd,
                                           BlockStorage* storage) {
  return tokenizeWith<tokenizer::kFastestReader>(text, headerEnd, storage);
}

TokenizedBlock tokenizeStretch(std::string_view text, int64_t from, int64_t to,
                               int64_t levelBefore, BlockStorage* storage) {
  return readStretch<tokenizer::kFastestReader>(text, from, to, levelBefore, storage);
}

TokenizedBlock tokenizeStretchWith(TextReader reader, std::string_view text, int64_t from,
                                   int64_t to, int64_t levelBefore, BlockStorage* storage) {
  if (reader == tokenizer::kFastestReader) {
    return readStretch<tokenizer::kFastestReader>(text, from, to, levelBefore, storage);
  }
  return readStretch<TextReader::byByte>(text, from, to, levelBefore, storage);
}

std::optional<TokenizedBlock> tokenizeBlockWith(TextReader reader, std::string_view text,
                                               int64_t headerEnd, BlockStorage* storage) {
  // Only a reader that was built can be asked for; the 16-byte one is then
  // the fastest.
  if (reader == tokenizer::kFastestReader) {
    return tokenizeWith<tokenizer::kFastestReader>(text, headerEnd, storage);
  }
  return tokenizeWith<TextReader::byByte>(text, headerEnd, storage);
}

}  // namespace quilvane
