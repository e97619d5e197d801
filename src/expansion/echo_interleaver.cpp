#include "expansion/echo_interleaver.h"

namespace quilvane {

EchoSequence buildEchoSequence(const TokenList& tokens) {
  EchoSequence sequence;
  sequence.reserve(2 * tokens.size());
  std::string_view carriedNote;
  for (size_t index = 0; index < tokens.size(); ++index) {
    const NoteToken& token = tokens[index];
    sequence.push_back(token);
    if (!isNoteName(token.text)) continue;
    if (carriedNote.empty()) carriedNote = token.text;
    const int64_t echoLevel = index == 0 ? token.octaveLevel : tokens[index - 1].octaveLevel;
    sequence.push_back(NoteToken{carriedNote, echoLevel});
    carriedNote = token.text;
  }
  return sequence;
}

}  // namespace quilvane
