#ifndef QUILVANE_EXPANSION_ECHO_INTERLEAVER_H
#define QUILVANE_EXPANSION_ECHO_INTERLEAVER_H

#include "expansion/note_token.h"

namespace quilvane {

// The entries of one block, in token order: for every note token a main entry
// (the token itself) directly followed by its echo entry, and for every other
// token one non-note entry (the token itself). Entries are told apart by
// position and the note-name test alone; an entry that is a note name and
// stands where an entry may begin is a main entry, and the next one is its echo.
using EchoSequence = BlockList<NoteToken>;

// Builds the echo sequence of a block's tokens. An echo entry repeats the text
// of the nearest note token before its main entry (the first note token
// repeats itself) and takes the octave level of the token directly before its
// main entry, whatever that token is (the first token takes its own level).
// The list is set aside once at 2n entries for n tokens, in the storage of the
// tokens' list, and holds 2n - k, k being the number of non-note tokens.
// Tokens without any note token give one non-note entry each.
EchoSequence buildEchoSequence(const TokenList& tokens);

// What the echo sequence of a block carries from one stretch of its tokens to
// the next (see tokenizeStretch): the sequence built a stretch at a time, each
// with the carry the one before left, is the sequence of all the tokens.
struct EchoCarry {
  std::string_view note;      // the text of the last note token so far; empty before the first
  int64_t previousLevel = 0;  // the octave level of the last token so far
  bool begun = false;         // some token came before
};

// The part of the echo sequence that `tokens`, the next stretch of a block's
// tokens, give after the stretches that left `carry`, which it updates.
EchoSequence buildEchoSequence(const TokenList& tokens, EchoCarry& carry);

// The rule above a token at a time, for buildEchoSequence and for whoever
// reads the sequence as it is made rather than from its list: before each
// token, echoOfNext() is the echo entry the token gets if it is a note token;
// pass() then moves past it.
class EchoFollower {
 public:
  // Before the first of `tokens`, the stretch after those that left `carry`.
  EchoFollower(const TokenList& tokens, const EchoCarry& carry);
  NoteToken echoOfNext() const { return NoteToken{carriedNote_, previousLevel_}; }
  // Without a branch: notes and other tokens follow one another in no order
  // a branch predictor could learn.
  void pass(const NoteToken& token, bool isNote) {
    carriedNote_ = isNote ? token.text : carriedNote_;
    previousLevel_ = token.octaveLevel;
  }
  // What the stretch leaves for the next, once every one of its tokens passed.
  void leave(EchoCarry& carry, bool hadTokens) const {
    carry.note = carriedNote_;
    carry.previousLevel = previousLevel_;
    carry.begun = carry.begun || hadTokens;
  }

 private:
  std::string_view carriedNote_;  // empty while no note token is known
  int64_t previousLevel_;
};

}  // namespace quilvane

#endif
