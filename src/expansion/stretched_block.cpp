#include "expansion/stretched_block.h"

#include "expansion/block_tokenizer.h"
#include "expansion/echo_interleaver.h"
#include "expansion/echo_renderer.h"

// The three walks take the same steps over the stretches and differ in what
// they do with each; a stretch's lists go back to the storage before the next
// is read, so the storage's memory is the same for the first stretch and the
// millionth.

namespace quilvane {

namespace {

// Calls `useTokens` with the tokens of each stretch in order; it gives
// nothing back, the tokens and everything set aside after them being released
// once it returns.
template <typename UseTokens>
void forEachStretch(const StretchedNotes& notes, BlockStorage& storage, UseTokens&& useTokens) {
  int64_t level = 8;
  for (int64_t from = notes.headerEnd; from < notes.blockEnd;) {
    const int64_t to = findStretchEnd(notes.block, from, notes.blockEnd, notes.stretchLength);
    storage.releaseAll();
    {
      const TokenizedBlock stretch = tokenizeStretch(notes.block, from, to, level, &storage);
      level = stretch.endOctaveLevel;
      useTokens(stretch.tokens);
    }
    from = to;
  }
  storage.releaseAll();
}

// Walks the stretches' echo sequences with `walkStretch`, which takes a
// stretch's tokens, the carry and the level before them and gives a
// RenderedStretch.
template <typename WalkStretch>
int64_t walkByStretch(const StretchedNotes& notes, BlockStorage& storage, WalkStretch&& walkStretch) {
  EchoCarry carry;
  int64_t length = 0;
  int64_t level = 8;
  forEachStretch(notes, storage, [&](const TokenList& tokens) {
    const RenderedStretch rendered = walkStretch(tokens, carry, level, length);
    length += rendered.length;
    level = rendered.endLevel;
  });
  return length;
}

}  // namespace

int64_t countTokensByStretch(const StretchedNotes& notes, BlockStorage& storage) {
  int64_t count = 0;
  forEachStretch(notes, storage,
                 [&](const TokenList& tokens) { count += static_cast<int64_t>(tokens.size()); });
  return count;
}

int64_t measureByStretch(const StretchedNotes& notes, const PreparedDefinition& definition,
                         BlockStorage& storage) {
  return walkByStretch(notes, storage,
                       [&](const TokenList& tokens, EchoCarry& carry, int64_t level, int64_t) {
                         return measureEchoStretch(tokens, carry, definition, level);
                       });
}

int64_t renderByStretch(const StretchedNotes& notes, const PreparedDefinition& definition,
                        BlockStorage& storage, char* destination) {
  return walkByStretch(notes, storage,
                       [&](const TokenList& tokens, EchoCarry& carry, int64_t level, int64_t written) {
                         return renderEchoStretch(tokens, carry, definition, level, destination + written);
                       });
}

}  // namespace quilvane
