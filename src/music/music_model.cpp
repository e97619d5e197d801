#include "music/music_model.h"

#include <array>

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

// True when the text from `position` on, past spaces, holds the steps that
// make up for an octave shift: the composer has seen to it.
bool followedBySteps(std::string_view text, int64_t position, int64_t shift) {
  size_t at = static_cast<size_t>(position);
  while (at < text.size() && text[at] == ' ') ++at;
  const char step = shift > 0 ? '<' : '>';
  for (int64_t count = shift > 0 ? shift : -shift; count > 0; --count, ++at) {
    if (at >= text.size() || text[at] != step) return false;
  }
  return true;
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

class MusicFollower {
 public:
  MusicFollower(std::string_view text, const std::vector<ExpandedBlock>& blocks,
                const DefinitionTable& table)
      : text_(text), blocks_(blocks), table_(table), followUps_(blocks.size()),
        played_(blocks.size(), false) {}

  std::vector<BlockFollowUp> follow();

 private:
  // The blocks whose difference in one respect waits for the channel's next note.
  struct Channel {
    std::vector<size_t> pitch;
    std::vector<size_t> volume;
    std::vector<size_t> timbre;
    int loopDepth = 0;
  };

  void note(Channel& channel, int64_t offset);
  void settle(std::vector<size_t>& waiting) {
    waitingCount_ -= waiting.size();
    waiting.clear();
  }
  void wait(std::vector<size_t>& waiting, size_t block) {
    waiting.push_back(block);
    ++waitingCount_;
  }
  void loseTrack(Channel& channel);
  void playBlock(size_t index);
  void readLine(size_t& position);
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
  bool lost_ = false;  // a block the model cannot place: nothing after it is claimed
  size_t waitingCount_ = 0;  // blocks waiting in every channel's lists

 public:
  // One per command read, channel a command reaches, channel letter, comment
  // byte and waiting difference touched.
  int64_t steps_ = 0;
};

void MusicFollower::note(Channel& channel, int64_t offset) {
  steps_ +=
      static_cast<int64_t>(channel.pitch.size() + channel.volume.size() + channel.timbre.size()) +
      1;
  for (const size_t block : channel.pitch) {
    if (followUps_[block].pitchChange < 0) followUps_[block].pitchChange = offset;
  }
  for (const size_t block : channel.volume) {
    if (followUps_[block].volumeChange < 0) followUps_[block].volumeChange = offset;
  }
  for (const size_t block : channel.timbre) {
    if (followUps_[block].timbreChange < 0) followUps_[block].timbreChange = offset;
  }
  settle(channel.pitch);
  settle(channel.volume);
  settle(channel.timbre);
}

// A command the model does not know may change anything: the differences
// still waiting are neither claimed nor settled.
void MusicFollower::loseTrack(Channel& channel) {
  steps_ +=
      static_cast<int64_t>(channel.pitch.size() + channel.volume.size() + channel.timbre.size()) +
      1;
  for (std::vector<size_t>* waiting : {&channel.pitch, &channel.volume, &channel.timbre}) {
    for (const size_t block : *waiting) followUps_[block].certain = false;
    settle(*waiting);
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
  followUp.octaveShift =
      block.octaveShift != 0 && followedBySteps(text_, block.closingEnd, block.octaveShift)
          ? 0
          : block.octaveShift;
  followUp.volumeDiffers = echoSetsVolume && definition.notevol != definition.echovol;
  followUp.timbreDiffers = echoSetsTimbre && definition.timbre != definition.timebre2;
  // An echo volume or timbre after main notes that set none: what they
  // would have played at is whatever came before, which the model does not
  // weigh.
  const bool settled = understood && (!echoSetsVolume || !definition.notevol.empty()) &&
                       (!echoSetsTimbre || !definition.timbre.empty());

  for (const size_t number : lineChannels_) {
    ++steps_;
    Channel& channel = channels_[number];
    if (!block.followable) {
      loseTrack(channel);
    } else {
      if (block.beforeFirstNote.octave) settle(channel.pitch);
      if (block.beforeFirstNote.volume) settle(channel.volume);
      if (block.beforeFirstNote.timbre) settle(channel.timbre);
      // The splice writes an equal timbre once in front of the rendering.
      if (!definition.timbre.empty() && !timbresDiffer) settle(channel.timbre);
      if (block.playsNotes) {
        if (!definition.notevol.empty()) settle(channel.volume);
        if (!definition.timbre.empty()) settle(channel.timbre);
        note(channel, block.firstNote);
      }
    }
    if (!settled || channel.loopDepth > 0) {
      followUp.certain = false;
      continue;
    }
    if (followUp.octaveShift != 0) wait(channel.pitch, index);
    if (followUp.volumeDiffers) wait(channel.volume, index);
    if (followUp.timbreDiffers) wait(channel.timbre, index);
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
    switch (command.kind) {
      case MmlCommandKind::comment:
        readComment(position);
        continue;
      case MmlCommandKind::note:
        for (const size_t number : lineChannels_) note(channels_[number], offset);
        break;
      case MmlCommandKind::octaveSet:
        for (const size_t number : lineChannels_) settle(channels_[number].pitch);
        break;
      case MmlCommandKind::volumeSet:
        for (const size_t number : lineChannels_) settle(channels_[number].volume);
        break;
      case MmlCommandKind::timbreSet:
        for (const size_t number : lineChannels_) settle(channels_[number].timbre);
        break;
      case MmlCommandKind::space:
      case MmlCommandKind::rest:
      case MmlCommandKind::octaveStep:
      case MmlCommandKind::harmless:
        break;
      case MmlCommandKind::unknown:
        for (const size_t number : lineChannels_) {
          Channel& channel = channels_[number];
          if (text_[position] == '[') ++channel.loopDepth;
          if (text_[position] == ']' && channel.loopDepth > 0) --channel.loopDepth;
          loseTrack(channel);
        }
        break;
    }
    position += command.length;
  }
}

std::vector<BlockFollowUp> MusicFollower::follow() {
  // Past the last block, with no difference waiting for a note, the rest
  // of the song can change nothing: a song of millions of lines and a few
  // blocks at its start is not read to its end.
  for (size_t position = 0; position < text_.size() && !lost_;) {
    if (nextBlock_ == blocks_.size() && waitingCount_ == 0) break;
    readLine(position);
    if (position < text_.size() && text_[position] == '\n') ++position;
  }
  // What the model could not place or follow: nothing is claimed.
  for (size_t index = nextBlock_; index < blocks_.size(); ++index) followUps_[index].certain = false;
  if (lost_) {
    for (Channel& channel : channels_) loseTrack(channel);
  }

  for (size_t index = 0; index < blocks_.size(); ++index) {
    BlockFollowUp& followUp = followUps_[index];
    const ExpandedBlock& block = blocks_[index];
    const EchoDefinition& definition = table_.slot(block.definitionNumber);
    if (!followUp.certain) {
      // The full restore: all that the rendering leaves otherwise than the
      // main notes would, as far as the definition tells.
      if (!played_[index]) followUp.octaveShift = block.octaveShift;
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
