#include "expansion/echo_interleaver.h"

namespace quilvane {

EchoSequence buildEchoSequence(const TokenList& tokens) {
  EchoSequence sequence(2 * tokens.size(), tokens.get_allocator());
  NoteToken* entry = sequence.data();
  const NoteToken* token = tokens.data();
  const NoteToken* const end = token + tokens.size();
  // Until the first note, the carried note is the first note itself, found
  // ahead of time so that the loop below needs no test for it.
  const NoteToken* firstNote = token;
  while (firstNote < end && !isNoteName(firstNote->text)) ++firstNote;
  std::string_view carriedNote = firstNote < end ? firstNote->text : std::string_view();
  int64_t previousLevel = token < end ? token->octaveLevel : 0;
  for (; token < end; ++token) {
    *entry++ = *token;
    if (isNoteName(token->text)) {
      *entry++ = NoteToken{carriedNote, previousLevel};
      carriedNote = token->text;
    }
    previousLevel = token->octaveLevel;
  }
  // Shrinking keeps the room of 2n entries set aside above.
  sequence.resize(static_cast<size_t>(entry - sequence.data()));
  return sequence;
}

}  // namespace quilvane
