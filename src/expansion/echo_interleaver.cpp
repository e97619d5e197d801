#include "expansion/echo_interleaver.h"

namespace quilvane {

EchoSequence buildEchoSequence(const TokenList& tokens) {
  EchoCarry carry;
  return buildEchoSequence(tokens, carry);
}

EchoSequence buildEchoSequence(const TokenList& tokens, EchoCarry& carry) {
  // Every entry is written below, most twice.
  EchoSequence sequence(2 * tokens.size(), tokens.storage());
  NoteToken* entry = sequence.data();
  const NoteToken* token = tokens.data();
  const NoteToken* const end = token + tokens.size();
  // Until the first note, the carried note is the first note itself, found
  // ahead of time so that the loop below needs no test for it.
  const NoteToken* firstNote = token;
  while (firstNote < end && !isNoteName(firstNote->text)) ++firstNote;
  // Without any note no echo is kept, and the one written carries nothing.
  static const NoteToken kNoNote{};
  const NoteToken carriedBefore{carry.note, 0};
  const NoteToken* carried = !carry.note.empty() ? &carriedBefore : firstNote < end ? firstNote : &kNoNote;
  int64_t previousLevel = carry.begun ? carry.previousLevel : token < end ? token->octaveLevel : 0;
  // Every token's echo is written, and kept only for a note: a branch here
  // would be mispredicted at every change between notes and other tokens.
  // The room of 2n entries holds the one written past the last kept entry.
  for (; token < end; ++token) {
    const bool isNote = isNoteName(token->text);
    entry[0] = *token;
    entry[1] = NoteToken{carried->text, previousLevel};
    entry += 1 + static_cast<size_t>(isNote);
    carried = isNote ? token : carried;
    previousLevel = token->octaveLevel;
  }
  carry.note = carried->text;
  carry.previousLevel = previousLevel;
  carry.begun = carry.begun || !tokens.empty();
  // The room of 2n entries set aside above stays with the list.
  sequence.keepFirst(static_cast<size_t>(entry - sequence.data()));
  return sequence;
}

}  // namespace quilvane
