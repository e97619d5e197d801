#include "expansion/echo_interleaver.h"

namespace quilvane {

EchoFollower::EchoFollower(const TokenList& tokens, const EchoCarry& carry) {
  const NoteToken* const first = tokens.data();
  const NoteToken* const end = first + tokens.size();
  // Until the first note, the carried note is the first note itself, found
  // ahead of time so that pass() needs no test for it. Without any note it
  // stays empty, and the echoes made of it are never kept.
  carriedNote_ = carry.note;
  if (carriedNote_.empty()) {
    const NoteToken* firstNote = first;
    while (firstNote < end && !isNoteName(firstNote->text)) ++firstNote;
    if (firstNote < end) carriedNote_ = firstNote->text;
  }
  previousLevel_ = carry.begun ? carry.previousLevel : first < end ? first->octaveLevel : 0;
}

EchoSequence buildEchoSequence(const TokenList& tokens) {
  EchoCarry carry;
  return buildEchoSequence(tokens, carry);
}

EchoSequence buildEchoSequence(const TokenList& tokens, EchoCarry& carry) {
  // Every entry is written below, most twice.
  EchoSequence sequence(2 * tokens.size(), tokens.storage());
  NoteToken* entry = sequence.data();
  EchoFollower follower(tokens, carry);
  // Every token's echo is written, and kept only for a note: a branch here
  // would be mispredicted at every change between notes and other tokens.
  // The room of 2n entries holds the one written past the last kept entry.
  for (const NoteToken& token : tokens) {
    const bool isNote = isNoteName(token.text);
    entry[0] = token;
    entry[1] = follower.echoOfNext();
    entry += 1 + static_cast<size_t>(isNote);
    follower.pass(token, isNote);
  }
  follower.leave(carry, !tokens.empty());
  // The room of 2n entries set aside above stays with the list.
  sequence.keepFirst(static_cast<size_t>(entry - sequence.data()));
  return sequence;
}

}  // namespace quilvane
