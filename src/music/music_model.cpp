#include "music/music_model.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

#include "music/mml_command.h"

namespace quilvane {

namespace {

// Channels "A" to "Z", and one for the lines that name none.
constexpr size_t kUnnamedChannel = 26;
constexpr size_t kChannelCount = 27;

bool isUpper(char byte) { return byte >= 'A' && byte <= 'Z'; }
bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }

// True when `field` is empty or `command` and digits only, such as "v12".
bool isPlainCommand(std::string_view field, char command) {
  if (field.empty()) return true;
  if (field.size() < 2 || field[0] != command) return false;
  for (size_t at = 1; at < field.size(); ++at) {
    if (!isDigit(field[at])) return false;
  }
  return true;
}

// True when a length field holds only digits, dots and "^" ties.
bool isPlainLength(std::string_view field) {
  for (const char byte : field) {
    if (!isDigit(byte) && byte != '.' && byte != '^') return false;
  }
  return true;
}

// The steps right after a block's closing that make up for the octave
// `shift` its rendering leaves: past spaces, the steps that undo it, with
// spaces between them, as many as it needs. A step the other way, or any
// other byte, ends them: from there on the steps are the music's own, heard
// from where the block's own notes end. The one rule for the warnings and
// for --restore, so that steps a fix wrote are never counted twice.
MadeUpSteps stepsThatMakeUp(std::string_view text, int64_t closingEnd, int64_t shift) {
  MadeUpSteps madeUp{0, closingEnd};
  if (shift == 0 || closingEnd < 0) return madeUp;
  const char step = shift > 0 ? '<' : '>';
  const int64_t needed = shift > 0 ? shift : -shift;
  for (size_t at = static_cast<size_t>(closingEnd); at < text.size() && madeUp.count < needed;
       ++at) {
    if (text[at] == ' ') continue;
    if (text[at] != step) break;
    ++madeUp.count;
    madeUp.end = static_cast<int64_t>(at) + 1;
  }
  return madeUp;
}

// What is left of `shift` once the steps `madeUp` have made up for it.
int64_t remainingShift(int64_t shift, const MadeUpSteps& madeUp) {
  return shift > 0 ? shift - madeUp.count : shift + madeUp.count;
}

// The channels a line plays on, into `channels`, each once however often its
// letter is written ("AAB" plays on A and B), from its first byte
// `lineStart`, which moves past their letters.
void readChannelsOfLine(std::string_view text, size_t& lineStart, std::vector<size_t>& channels,
                        int64_t& steps) {
  channels.clear();
  size_t end = lineStart;
  while (end < text.size() && isUpper(text[end])) ++end;
  steps += static_cast<int64_t>(end - lineStart) + 1;
  const bool named = end > lineStart && end < text.size() && (text[end] == ' ' || text[end] == '\t') &&
                     text.substr(lineStart, end - lineStart) != "EKOF";
  if (!named) {
    channels.push_back(kUnnamedChannel);
    return;
  }
  std::array<bool, kChannelCount> listed{};
  for (size_t at = lineStart; at < end; ++at) {
    const size_t channel = static_cast<size_t>(text[at] - 'A');
    if (!listed[channel]) channels.push_back(channel);
    listed[channel] = true;
  }
  lineStart = end;
}

// The three respects in which a block's rendering can leave its channel
// otherwise than its main notes would.
enum Respect : size_t { kPitch, kVolume, kTimbre, kRespectCount };

// The first thing a stretch of one channel's music does in one respect to a
// difference that waits there: nothing, a note that sounds it, a command
// that sets it anew, or a command the model does not know.
struct FirstEvent {
  enum Kind { none, note, set, unknown } kind = none;
  int64_t offset = -1;  // of the note
};

FirstEvent firstOf(FirstEvent first, FirstEvent second) {
  return first.kind != FirstEvent::none ? first : second;
}

// Loops nested deeper than this in one channel are not followed: the model
// keeps a few lists for each loop it is inside, and this bound keeps them
// few whatever the song.
constexpr size_t kMaximumLoopDepth = 8;

class MusicFollower {
 public:
  MusicFollower(std::string_view text, const std::vector<ExpandedBlock>& blocks,
                const DefinitionTable& table)
      : text_(text), blocks_(blocks), table_(table), followUps_(blocks.size()),
        played_(blocks.size(), false) {}

  std::vector<BlockFollowUp> follow();

  // One per command read, channel a command reaches, channel letter, comment
  // byte and waiting difference touched or moved.
  int64_t steps_ = 0;

 private:
  using Waiting = std::vector<size_t>;  // blocks whose difference waits
  using ByRespect = std::array<Waiting, kRespectCount>;

  // A loop the channel is inside. Its body is read once, on its first pass;
  // what the other passes do is decided at its closing from what the body
  // does first, before and after its break.
  struct Loop {
    char opening = '[';              // '[' or '/' (of "/:")
    bool countWrittenFirst = false;  // "[3": the dialect's count, which the model does not read
    bool broken = false;             // its break is read: the body after it is in hand
    bool breaksTwice = false;
    // The first event of the body in each respect, before its break and after it.
    std::array<FirstEvent, kRespectCount> beforeBreak{};
    std::array<FirstEvent, kRespectCount> afterBreak{};
    // How many differences waited in each list when the loop opened: they
    // stand first in the list for as long as nothing empties it, which the
    // count of emptyings then (`clearsAtOpening`) tells.
    std::array<size_t, kRespectCount> fromBefore{};
    std::array<uint64_t, kRespectCount> clearsAtOpening{};
    // Whether what waited before the loop around this one still stood first
    // in the lists when this one opened.
    std::array<bool, kRespectCount> outerFromBeforeKept{};
    // What waited at the break, from before the loop and from within it.
    ByRespect beforeLoopAtBreak;
    ByRespect withinAtBreak;
    // Whether anything in the body moved the channel's octave: then it is
    // not known after the loop, whose passes may each move it again.
    bool movesOctave = false;
    // The blocks played in the body on this channel, before and after the break.
    std::vector<size_t> blocksBeforeBreak;
    std::vector<size_t> blocksAfterBreak;
  };

  struct Channel {
    ByRespect waiting;
    std::array<uint64_t, kRespectCount> clears{};  // how often each list was emptied
    std::vector<Loop> loops;                       // innermost last
    size_t unfollowedLoopDepth = 0;                // inside loops nested too deep to follow
    std::optional<int64_t> octave;                 // where certain
  };

  // The channel's octave becomes `octave` (none: no longer certain); the
  // loops it is inside note that their body moves it.
  static void moveOctave(Channel& channel, std::optional<int64_t> octave) {
    channel.octave = octave;
    for (Loop& loop : channel.loops) loop.movesOctave = true;
  }

  void event(Channel& channel, size_t respect, FirstEvent first);
  void note(Channel& channel, int64_t offset);
  void loseTrack(Channel& channel);
  void apply(Waiting& waiting, size_t respect, FirstEvent first);
  void claim(size_t block, size_t respect, int64_t offset);
  size_t fromBeforeLoop(const Channel& channel, const Loop& loop, size_t respect) const;
  void openLoop(Channel& channel, size_t position, const MmlCommand& command);
  void breakLoop(Channel& channel, size_t position);
  void closeLoop(Channel& channel, size_t position, const MmlCommand& command);
  void closePasses(Channel& channel, Loop& loop, int64_t passes);
  void forget(size_t block);
  void playBlock(size_t index);
  void readLine(size_t& position);
  // The octave an "o" command at `position` sets, if it is plain digits.
  std::optional<int64_t> octaveSetBy(size_t position, const MmlCommand& command) const;
  void readComment(size_t& position);
  // The channels of the line in hand.
  std::vector<size_t> lineChannels_;

  std::string_view text_;
  const std::vector<ExpandedBlock>& blocks_;
  const DefinitionTable& table_;
  std::vector<BlockFollowUp> followUps_;
  std::vector<bool> played_;  // by block: met where music plays
  std::array<Channel, kChannelCount> channels_;
  size_t nextBlock_ = 0;
  bool lost_ = false;        // a block the model cannot place: nothing after it is claimed
  size_t waitingCount_ = 0;  // differences waiting anywhere, loops' lists included
  size_t openLoops_ = 0;     // loops open on every channel
};

void MusicFollower::claim(size_t block, size_t respect, int64_t offset) {
  BlockFollowUp& followUp = followUps_[block];
  int64_t& change = respect == kPitch    ? followUp.pitchChange
                    : respect == kVolume ? followUp.volumeChange
                                         : followUp.timbreChange;
  if (change < 0) change = offset;
}

// What `first` does to the differences of `waiting`, which it meets: a note
// sounds them, an unknown command leaves them unsure; the list itself is
// left to the caller.
void MusicFollower::apply(Waiting& waiting, size_t respect, FirstEvent first) {
  if (first.kind != FirstEvent::note && first.kind != FirstEvent::unknown) return;
  steps_ += static_cast<int64_t>(waiting.size());
  for (const size_t block : waiting) {
    if (first.kind == FirstEvent::note) claim(block, respect, first.offset);
    if (first.kind == FirstEvent::unknown) followUps_[block].certain = false;
  }
}

// Something happens in one respect on the channel: the differences waiting
// there meet it and no longer wait, and the loop the channel is in notes it
// if it is the first thing of its body (or of the part after its break).
void MusicFollower::event(Channel& channel, size_t respect, FirstEvent first) {
  ++steps_;
  Waiting& waiting = channel.waiting[respect];
  if (!waiting.empty()) {
    apply(waiting, respect, first);
    waitingCount_ -= waiting.size();
    waiting.clear();
  }
  ++channel.clears[respect];
  if (!channel.loops.empty()) {
    Loop& loop = channel.loops.back();
    FirstEvent& recorded = loop.broken ? loop.afterBreak[respect] : loop.beforeBreak[respect];
    if (recorded.kind == FirstEvent::none) recorded = first;
  }
}

void MusicFollower::note(Channel& channel, int64_t offset) {
  for (size_t respect = 0; respect < kRespectCount; ++respect) {
    event(channel, respect, {FirstEvent::note, offset});
  }
}

// A command the model does not know may change anything: the differences
// still waiting are neither claimed nor settled.
void MusicFollower::loseTrack(Channel& channel) {
  for (size_t respect = 0; respect < kRespectCount; ++respect) {
    event(channel, respect, {FirstEvent::unknown});
  }
  moveOctave(channel, std::nullopt);
}

// Nothing is claimed for a block that the model placed in music it turned
// out not to know (a loop whose passes it cannot count).
void MusicFollower::forget(size_t block) {
  ++steps_;
  BlockFollowUp& followUp = followUps_[block];
  followUp.pitchChange = followUp.volumeChange = followUp.timbreChange = -1;
  followUp.certain = false;
}

size_t MusicFollower::fromBeforeLoop(const Channel& channel, const Loop& loop,
                                     size_t respect) const {
  if (channel.clears[respect] != loop.clearsAtOpening[respect]) return 0;
  return std::min(loop.fromBefore[respect], channel.waiting[respect].size());
}

void MusicFollower::openLoop(Channel& channel, size_t position, const MmlCommand& command) {
  if (channel.unfollowedLoopDepth > 0 || channel.loops.size() == kMaximumLoopDepth) {
    loseTrack(channel);
    ++channel.unfollowedLoopDepth;
    return;
  }
  Loop loop;
  loop.opening = text_[position];
  loop.countWrittenFirst = text_[position] == '[' && command.length > 1;
  for (size_t respect = 0; respect < kRespectCount; ++respect) {
    loop.fromBefore[respect] = channel.waiting[respect].size();
    loop.clearsAtOpening[respect] = channel.clears[respect];
    loop.outerFromBeforeKept[respect] =
        !channel.loops.empty() &&
        channel.clears[respect] == channel.loops.back().clearsAtOpening[respect];
  }
  channel.loops.push_back(std::move(loop));
  ++openLoops_;
}

// At the break the differences waiting part: on the last pass they leave
// the loop, on the others they go on into the rest of the body. They are
// set aside until the closing tells which passes there are; the rest of the
// body is read with none waiting.
void MusicFollower::breakLoop(Channel& channel, size_t position) {
  const char byte = text_[position];
  Loop* loop = channel.loops.empty() ? nullptr : &channel.loops.back();
  // "/" breaks a loop of either form, as in the dialects that write "[ ... / ... ]N".
  const bool matches =
      loop && (loop->opening == '[' || byte == '/') && channel.unfollowedLoopDepth == 0;
  if (!matches) {
    loseTrack(channel);
    return;
  }
  if (loop->broken) {
    loop->breaksTwice = true;
    loseTrack(channel);
    return;
  }
  for (size_t respect = 0; respect < kRespectCount; ++respect) {
    Waiting& waiting = channel.waiting[respect];
    const size_t before = fromBeforeLoop(channel, *loop, respect);
    // What waited before the loop is handed over whole, never copied.
    steps_ += static_cast<int64_t>(waiting.size() - before) + 1;
    loop->withinAtBreak[respect].assign(waiting.begin() + static_cast<std::ptrdiff_t>(before),
                                        waiting.end());
    waiting.resize(before);
    loop->beforeLoopAtBreak[respect] = std::move(waiting);
    waiting.clear();
    ++channel.clears[respect];
  }
  loop->broken = true;
}

// The closing: the count of passes decides where what waits goes. With N
// passes and a body "A | B" (B empty without a break), a difference waiting
// at the break meets B's first event on a pass before the last, then A's on
// the next pass, and leaves the loop on the last; one waiting at the end of
// the body meets A's first event on the next pass, and where A has none in
// that respect, the break's choice again. A difference may so both meet an
// event in the loop and leave it: it is claimed by a note it meets on any
// pass, and unsure where it meets only an unknown command. A loop whose
// passes cannot be told (no count written, or a count the model does not
// read) plays its first pass and leaves on its last: what depends on the
// passes between is unsure, and its blocks after a break claim nothing.
void MusicFollower::closeLoop(Channel& channel, size_t position, const MmlCommand& command) {
  const char byte = text_[position];
  if (channel.unfollowedLoopDepth > 0) {
    loseTrack(channel);
    --channel.unfollowedLoopDepth;
    return;
  }
  if (channel.loops.empty() || (channel.loops.back().opening == '/') != (byte == ':')) {
    loseTrack(channel);
    return;
  }
  Loop loop = std::move(channel.loops.back());
  channel.loops.pop_back();
  --openLoops_;
  if (loop.movesOctave) moveOctave(channel, std::nullopt);

  const size_t digits = byte == ':' ? position + 2 : position + 1;
  int64_t passes = 0;
  for (size_t at = digits; at < position + command.length; ++at) {
    passes = std::min<int64_t>(passes * 10 + (text_[at] - '0'), 1000);
  }
  const bool counted = position + command.length > digits && passes >= 1 &&
                       !loop.countWrittenFirst && !loop.breaksTwice;
  closePasses(channel, loop, counted ? passes : 0);
}

// Closes `loop` of `passes` passes (0: a count the model cannot tell). What
// waited before the loop stands first in the lists and is never copied on
// its way through: a song of many blocks waiting before many loops costs
// no more than its bytes.
void MusicFollower::closePasses(Channel& channel, Loop& loop, int64_t passes) {
  if (passes <= 1) {
    // The part after the break never plays, or may not.
    for (const size_t block : loop.blocksAfterBreak) forget(block);
  }
  const FirstEvent unknown{FirstEvent::unknown};
  // What a difference meets on a pass that may not come: a note it might
  // sound, or a command it might meet, leaves it unsure.
  const auto perhaps = [&](FirstEvent met) {
    return met.kind == FirstEvent::note || met.kind == FirstEvent::unknown ? unknown : FirstEvent{};
  };
  std::array<FirstEvent, kRespectCount> loopFirst{};
  std::array<bool, kRespectCount> beforeLoopLeaves{};  // all that waited before it leaves it
  for (size_t respect = 0; respect < kRespectCount; ++respect) {
    Waiting& waiting = channel.waiting[respect];
    const FirstEvent top = loop.beforeBreak[respect];
    const FirstEvent rest = loop.afterBreak[respect];
    // `list` meets `met` and stays in the loop.
    const auto stay = [&](Waiting& list, FirstEvent met) {
      apply(list, respect, met);
      waitingCount_ -= list.size();
      list.clear();
    };
    size_t beforeLoopLeaving = 0;
    if (!loop.broken) {
      // The list holds what waited before the loop, which met nothing in
      // the body on any pass and leaves it as it stands, then what the
      // body left waiting at its end.
      const size_t before = fromBeforeLoop(channel, loop, respect);
      beforeLoopLeaving = before;
      Waiting within(waiting.begin() + static_cast<std::ptrdiff_t>(before), waiting.end());
      steps_ += static_cast<int64_t>(within.size());
      waiting.resize(before);
      waitingCount_ -= within.size();
      if (passes == 0) {
        apply(within, respect, perhaps(top));  // a next pass, if there is one
      } else if (passes >= 2) {
        apply(within, respect, top);  // the next pass; the last leaves
      }
      waiting.insert(waiting.end(), within.begin(), within.end());
      waitingCount_ += within.size();
      loopFirst[respect] = top;
    } else {
      Waiting& beforeAtBreak = loop.beforeLoopAtBreak[respect];
      Waiting& withinAtBreak = loop.withinAtBreak[respect];
      Waiting leaving;
      const auto leave = [&](Waiting& list, FirstEvent met) {
        apply(list, respect, met);
        steps_ += static_cast<int64_t>(list.size());
        leaving.insert(leaving.end(), list.begin(), list.end());
        list.clear();
      };
      if (passes == 0) {
        // The last pass leaves at the break; whether others play the part
        // after it cannot be told.
        if (rest.kind == FirstEvent::none) {
          beforeLoopLeaving = beforeAtBreak.size();
          leaving = std::move(beforeAtBreak);
          beforeAtBreak.clear();
        } else {
          stay(beforeAtBreak, unknown);
        }
        leave(withinAtBreak, perhaps(firstOf(rest, top)));
        stay(waiting, unknown);  // the blocks after the break are forgotten
        waiting = std::move(leaving);
        loopFirst[respect] = top.kind != FirstEvent::none    ? top
                             : rest.kind != FirstEvent::none ? unknown
                                                             : FirstEvent{};
      } else {
        // What waited before the loop and reached the break leaves first,
        // as it stands, when it leaves: on the only pass, or after a part
        // after the break that has nothing for it.
        if (passes == 1 || rest.kind == FirstEvent::none) {
          beforeLoopLeaving = beforeAtBreak.size();
          leaving = std::move(beforeAtBreak);
          beforeAtBreak.clear();
        } else {
          stay(beforeAtBreak, rest);  // the first pass goes on after the break
        }
        if (passes == 1) {
          leave(withinAtBreak, FirstEvent{});
          stay(waiting, FirstEvent{});  // the blocks after the break never play
          loopFirst[respect] = top;
        } else {
          leave(withinAtBreak, firstOf(rest, top));
          if (top.kind != FirstEvent::none) {
            stay(waiting, top);
          } else {
            // The next pass leaves at the break when it is the last, and
            // plays the part after it again when it is not.
            leave(waiting, passes >= 3 ? rest : FirstEvent{});
          }
          loopFirst[respect] = firstOf(top, rest);
        }
        waiting = std::move(leaving);
      }
    }
    beforeLoopLeaves[respect] = beforeLoopLeaving == loop.fromBefore[respect];
    ++channel.clears[respect];
  }

  // The loop is a stretch of the loop around it, in the part in hand.
  if (channel.loops.empty()) return;
  Loop& outer = channel.loops.back();
  std::vector<size_t>& blocks = outer.broken ? outer.blocksAfterBreak : outer.blocksBeforeBreak;
  steps_ += static_cast<int64_t>(loop.blocksBeforeBreak.size() + loop.blocksAfterBreak.size());
  blocks.insert(blocks.end(), loop.blocksBeforeBreak.begin(), loop.blocksBeforeBreak.end());
  blocks.insert(blocks.end(), loop.blocksAfterBreak.begin(), loop.blocksAfterBreak.end());
  for (size_t respect = 0; respect < kRespectCount; ++respect) {
    // What waited before the outer loop still stands first in the list.
    if (loop.outerFromBeforeKept[respect] && beforeLoopLeaves[respect]) {
      outer.clearsAtOpening[respect] = channel.clears[respect];
    }
    FirstEvent& recorded = outer.broken ? outer.afterBreak[respect] : outer.beforeBreak[respect];
    if (recorded.kind == FirstEvent::none) recorded = loopFirst[respect];
  }
}

void MusicFollower::playBlock(size_t index) {
  const ExpandedBlock& block = blocks_[index];
  const EchoDefinition& definition = table_.slot(block.definitionNumber);
  BlockFollowUp& followUp = followUps_[index];
  played_[index] = true;

  const bool understood = block.followable && isPlainLength(definition.length) &&
                          isPlainLength(definition.length2) &&
                          isPlainCommand(definition.notevol, 'v') &&
                          isPlainCommand(definition.echovol, 'v') &&
                          isPlainCommand(definition.timbre, '@') &&
                          isPlainCommand(definition.timebre2, '@');
  const bool timbresDiffer = definition.timbre != definition.timebre2;
  const bool echoSetsVolume = block.playsNotes && !block.afterLastNote.volume && !definition.echovol.empty();
  const bool echoSetsTimbre = block.playsNotes && !block.afterLastNote.timbre && timbresDiffer &&
                              !definition.timebre2.empty();
  followUp.madeUp = stepsThatMakeUp(text_, block.closingEnd, block.octaveShift);
  followUp.octaveShift = remainingShift(block.octaveShift, followUp.madeUp);
  followUp.volumeDiffers = echoSetsVolume && definition.notevol != definition.echovol;
  followUp.timbreDiffers = echoSetsTimbre && definition.timbre != definition.timebre2;
  // An echo volume or timbre after main notes that set none: what they
  // would have played at is whatever came before, which the model does not
  // weigh.
  const bool settled = understood && (!echoSetsVolume || !definition.notevol.empty()) &&
                       (!echoSetsTimbre || !definition.timbre.empty());

  // The octave where the block opens, where every channel of its line
  // stands in the same one, outside loops.
  for (size_t line = 0; line < lineChannels_.size(); ++line) {
    const Channel& channel = channels_[lineChannels_[line]];
    const bool certain = channel.octave && channel.loops.empty() &&
                         channel.unfollowedLoopDepth == 0 &&
                         (line == 0 || channel.octave == followUp.octaveAtOpening);
    followUp.octaveAtOpening = certain ? channel.octave : std::nullopt;
    if (!certain) break;
  }
  for (const size_t number : lineChannels_) {
    ++steps_;
    Channel& channel = channels_[number];
    moveOctave(channel, channel.octave && block.octaveChange
                            ? std::optional<int64_t>(*channel.octave + *block.octaveChange)
                            : std::nullopt);
    if (channel.unfollowedLoopDepth > 0) {
      loseTrack(channel);
      forget(index);
      continue;
    }
    if (!channel.loops.empty()) {
      Loop& loop = channel.loops.back();
      (loop.broken ? loop.blocksAfterBreak : loop.blocksBeforeBreak).push_back(index);
    }
    if (!block.followable) {
      loseTrack(channel);
    } else {
      const FirstEvent set{FirstEvent::set};
      if (block.beforeFirstNote.octave) event(channel, kPitch, set);
      if (block.beforeFirstNote.volume) event(channel, kVolume, set);
      if (block.beforeFirstNote.timbre) event(channel, kTimbre, set);
      // The splice writes an equal timbre once in front of the rendering.
      if (!definition.timbre.empty() && !timbresDiffer) event(channel, kTimbre, set);
      if (block.playsNotes) {
        if (!definition.notevol.empty()) event(channel, kVolume, set);
        if (!definition.timbre.empty()) event(channel, kTimbre, set);
        note(channel, block.firstNote);
      }
    }
    if (!settled) {
      followUp.certain = false;
      continue;
    }
    const bool differs[kRespectCount] = {followUp.octaveShift != 0, followUp.volumeDiffers,
                                         followUp.timbreDiffers};
    for (size_t respect = 0; respect < kRespectCount; ++respect) {
      if (!differs[respect]) continue;
      channel.waiting[respect].push_back(index);
      ++waitingCount_;
    }
  }
}

// A comment runs to the end of its line; a block opening in it is expanded
// all the same, but its rendering stays in the comment.
void MusicFollower::readComment(size_t& position) {
  while (position < text_.size() && text_[position] != '\n') {
    if (nextBlock_ < blocks_.size() && blocks_[nextBlock_].opening == static_cast<int64_t>(position)) {
      followUps_[nextBlock_].certain = false;
      position = static_cast<size_t>(blocks_[nextBlock_].closingEnd);
      ++nextBlock_;
      continue;
    }
    ++steps_;
    ++position;
  }
}

std::optional<int64_t> MusicFollower::octaveSetBy(size_t position,
                                                  const MmlCommand& command) const {
  int64_t octave = 0;
  for (size_t at = position + 1; at < position + command.length; ++at) {
    if (text_[at] < '0' || text_[at] > '9') return std::nullopt;
    octave = std::min<int64_t>(octave * 10 + (text_[at] - '0'), 1000);
  }
  if (command.length < 2) return std::nullopt;
  return octave;
}

void MusicFollower::readLine(size_t& position) {
  readChannelsOfLine(text_, position, lineChannels_, steps_);
  if (position < text_.size() && text_[position] == '#') {
    readComment(position);
    return;
  }
  while (position < text_.size() && text_[position] != '\n' && !lost_) {
    if (nextBlock_ < blocks_.size()) {
      const ExpandedBlock& block = blocks_[nextBlock_];
      if (block.opening < 0) {
        lost_ = true;
        return;
      }
      if (block.opening == static_cast<int64_t>(position)) {
        playBlock(nextBlock_++);
        position = static_cast<size_t>(block.closingEnd);
        continue;
      }
    }
    const MmlCommand command = readMmlCommand(text_, position);
    steps_ += static_cast<int64_t>(lineChannels_.size());
    const int64_t offset = static_cast<int64_t>(position);
    for (const size_t number : lineChannels_) {
      Channel& channel = channels_[number];
      if (channel.unfollowedLoopDepth > 0 && command.kind != MmlCommandKind::loopOpen &&
          command.kind != MmlCommandKind::loopClose && command.kind != MmlCommandKind::space) {
        loseTrack(channel);
        continue;
      }
      switch (command.kind) {
        case MmlCommandKind::comment:
          break;
        case MmlCommandKind::note:
          note(channel, offset);
          break;
        case MmlCommandKind::octaveSet:
          event(channel, kPitch, {FirstEvent::set});
          moveOctave(channel, octaveSetBy(position, command));
          break;
        case MmlCommandKind::volumeSet:
          event(channel, kVolume, {FirstEvent::set});
          break;
        case MmlCommandKind::timbreSet:
          event(channel, kTimbre, {FirstEvent::set});
          break;
        case MmlCommandKind::octaveStep:
          if (channel.octave)
            moveOctave(channel, *channel.octave + (text_[position] == '>' ? 1 : -1));
          break;
        case MmlCommandKind::space:
        case MmlCommandKind::rest:
        case MmlCommandKind::harmless:
          break;
        case MmlCommandKind::loopOpen:
          openLoop(channel, position, command);
          break;
        case MmlCommandKind::loopBreak:
          breakLoop(channel, position);
          break;
        case MmlCommandKind::loopClose:
          closeLoop(channel, position, command);
          break;
        case MmlCommandKind::unknown:
          loseTrack(channel);
          break;
      }
    }
    if (command.kind == MmlCommandKind::comment) {
      readComment(position);
      continue;
    }
    position += command.length;
  }
}

std::vector<BlockFollowUp> MusicFollower::follow() {
  // Past the last block, with no difference waiting for a note, the rest
  // of the song can change nothing: a song of millions of lines and a few
  // blocks at its start is not read to its end.
  for (size_t position = 0; position < text_.size() && !lost_;) {
    if (nextBlock_ == blocks_.size() && waitingCount_ == 0 && openLoops_ == 0) break;
    readLine(position);
    if (position < text_.size() && text_[position] == '\n') ++position;
  }
  // What the model could not place or follow: nothing is claimed.
  for (size_t index = nextBlock_; index < blocks_.size(); ++index) followUps_[index].certain = false;
  // A loop left open at the end is one whose passes the model cannot tell.
  for (Channel& channel : channels_) {
    while (!channel.loops.empty()) {
      Loop loop = std::move(channel.loops.back());
      channel.loops.pop_back();
      closePasses(channel, loop, 0);
    }
    if (lost_) loseTrack(channel);
  }

  for (size_t index = 0; index < blocks_.size(); ++index) {
    BlockFollowUp& followUp = followUps_[index];
    const ExpandedBlock& block = blocks_[index];
    const EchoDefinition& definition = table_.slot(block.definitionNumber);
    if (!followUp.certain) {
      // The full restore: all that the rendering leaves otherwise than the
      // main notes would, as far as the definition tells.
      if (!played_[index]) {
        followUp.madeUp = stepsThatMakeUp(text_, block.closingEnd, block.octaveShift);
        followUp.octaveShift = remainingShift(block.octaveShift, followUp.madeUp);
      }
      followUp.volumeDiffers = block.playsNotes && !definition.notevol.empty() &&
                               !definition.echovol.empty() && definition.notevol != definition.echovol;
      followUp.timbreDiffers = block.playsNotes && !definition.timbre.empty() &&
                               !definition.timebre2.empty() && definition.timbre != definition.timebre2;
    }
    const bool full = !followUp.certain;
    if (followUp.octaveShift != 0 && (full || followUp.pitchChange >= 0)) {
      const int64_t steps = followUp.octaveShift > 0 ? followUp.octaveShift : -followUp.octaveShift;
      followUp.restore.append(static_cast<size_t>(steps), followUp.octaveShift > 0 ? '<' : '>');
    }
    // Only plain commands are written again: other field texts might join
    // the bytes after them into a block opening or a definition.
    if (followUp.volumeDiffers && (full || followUp.volumeChange >= 0) &&
        isPlainCommand(definition.notevol, 'v')) {
      followUp.restore += definition.notevol;
    }
    if (followUp.timbreDiffers && (full || followUp.timbreChange >= 0) &&
        isPlainCommand(definition.timbre, '@')) {
      followUp.restore += definition.timbre;
    }
  }
  return std::move(followUps_);
}

}  // namespace

std::vector<BlockFollowUp> followMusic(std::string_view fileText,
                                       const std::vector<ExpandedBlock>& blocks,
                                       const DefinitionTable& table, MusicModelWork* work) {
  MusicFollower follower(fileText, blocks, table);
  std::vector<BlockFollowUp> followUps = follower.follow();
  if (work) work->steps = follower.steps_;
  return followUps;
}

}  // namespace quilvane
