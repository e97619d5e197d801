#include "expansion/echo_interleaver.h"

namespace quilvane {

EchoSequence buildEchoSequence(const TokenList& tokens) {
  EchoSequence sequence(2 * tokens.size());
  NoteToken* entry = sequence.data();
  std::string_view carriedNote;
  for (size_t index = 0; index < tokens.size(); ++index) {
    const NoteToken& token = tokens[index];
    *entry++ = token;
    if (!isNoteName(token.text)) continue;
    if (carriedNote.empty()) carriedNote = token.text;
    const int64_t echoLevel = index == 0 ? token.octaveLevel : tokens[index - 1].octaveLevel;
    *entry++ = NoteToken{carriedNote, echoLevel};
    carriedNote = token.text;
  }
  // Shrinking keeps the room of 2n entries set aside above.
  sequence.resize(static_cast<size_t>(entry - sequence.data()));
  return sequence;
}

}  // namespace quilvane
