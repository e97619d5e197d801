/*
 * Turns what is known about the music after each block into warnings that carry a ready edit. For
 * each block that stands in the file, the follow-up at the same index tells whether later notes
 * are moved in octave, volume or timbre, a negative offset meaning that none is. Up to two
 * warnings result, octave first, both placed at the block's closing. Their edits differ in place:
 * octave steps go directly at the closing, volume and timbre commands after any such steps.
 */
#include "music/after_block_warnings.h"

#include <algorithm>
#include <string>

namespace quilvane {

namespace {

bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }


// "EK" and the digits after it, to name the block that opens at `opening`.
std::string blockName(std::string_view text, int64_t opening) {
  const std::string_view block = text.substr(static_cast<size_t>(opening));
  // Starts behind "EK" and stops at index 14, so at most 12 digits are quoted however long the
  // number is.
  size_t end = 2;
  while (end < block.size() && end < 14 && isDigit(block[end])) ++end;
  return "echo block " + std::string(block.substr(0, end));
}

// The note that begins at `offset`: its letter and accidentals, and its place.
std::string noteAt(std::string_view text, int64_t offset, const WarningList& warnings) {
  // The byte at `offset` is taken as the note's letter without a check; only the accidentals after
  // it are looked for.
  size_t end = static_cast<size_t>(offset) + 1;
  while (end < text.size() && (text[end] == '+' || text[end] == '-' || text[end] == '#')) ++end;
  return "the note " + quotedText(text.substr(static_cast<size_t>(offset), end - static_cast<size_t>(offset))) +
         " at " + warnings.placeText(offset);
}

std::string octaves(int64_t count) {
  return std::to_string(count) + (count == 1 ? " octave" : " octaves");
}

void warnAboutOctave(std::string_view text, const ExpandedBlock& block, const BlockFollowUp& followUp,
                     const std::string& name, WarningList& warnings) {
  const int64_t shift = followUp.octaveShift;
  const int64_t count = shift < 0 ? -shift : shift;
  // The step runs against the shift: a shift of 2 gives "<<", a shift of -1 gives ">".
  const char step = shift > 0 ? '<' : '>';
  // Over 8 steps the message gives a count and the sign instead of the whole run; the edit below
  // still holds every step.
  const std::string steps = count <= 8 ? quotedText(std::string(static_cast<size_t>(count), step))
                                       : std::to_string(count) + " \"" + step + "\"";
  const std::string direction = shift > 0 ? " higher" : " lower";
  // The steps go right after the closing, where the warning stands.
  const WarningExtent extent{
      0, {{block.closingEnd, block.closingEnd, std::string(static_cast<size_t>(count), step)}}};
  warnings.add(WarningKind::octave, block.closingEnd,
               "after " + name + " the music stands " + octaves(count) + direction +
                   " than the block's own notes leave it, so " +
                   noteAt(text, followUp.pitchChange, warnings) + " sounds " + octaves(count) +
                   direction + "; add " + steps +
                   " after \"EKOF\" to keep the notes that follow where they were",
               extent);
}

void warnAboutVolume(std::string_view text, const ExpandedBlock& block, const BlockFollowUp& followUp,
                     const EchoDefinition& definition, const std::string& name,
                     WarningList& warnings) {
  const bool volume = followUp.volumeChange >= 0;
  const bool timbre = followUp.timbreChange >= 0;
  // An offset of -1 would win a plain minimum, so the two are compared only when both are present;
  // otherwise the one present is the first note affected.
  const int64_t first = !volume ? followUp.timbreChange
                        : !timbre ? followUp.volumeChange
                                  : std::min(followUp.volumeChange, followUp.timbreChange);
  std::string what;
  if (volume) what = "volume " + quotedText(definition.echovol);
  if (volume && timbre) what += " and ";
  if (timbre) what += "timbre " + quotedText(definition.timebre2);
  // Holds only what the echoes changed, volume before timbre, taken from the definition's
  // main-note fields and not the echo fields quoted in `what`.
  const std::string fix = (volume ? definition.notevol : std::string()) +
                          (timbre ? definition.timbre : std::string());
  // After the steps that make up for the octave, if any: written before
  // them, it would part them from the closing, and they would be music.
  const size_t insertAt = static_cast<size_t>(followUp.madeUp.end);
  const auto insertPlace = static_cast<int64_t>(insertAt);
  WarningExtent extent{0, {}};
  // With nothing to insert, the warning goes out without an edit.
  if (!fix.empty()) extent.fix.push_back({insertPlace, insertPlace, fix});
  warnings.add(WarningKind::volumeAfterBlock, block.closingEnd,
               "after " + name + " " + noteAt(text, first, warnings) + " plays at the echo's " +
                   what + "; write " + quotedText(fix) +
                   " after \"EKOF\" to play it as the block's main notes",
               extent);
}

}  // namespace

void warnAboutMusicAfterBlocks(std::string_view fileText, const std::vector<ExpandedBlock>& blocks,
                               const std::vector<BlockFollowUp>& followUps,
                               const DefinitionTable& table, WarningList& warnings) {
  // `followUps` runs parallel to `blocks` and must be at least as long, as the index is not
  // checked.
  for (size_t index = 0; index < blocks.size(); ++index) {
    const ExpandedBlock& block = blocks[index];
    const BlockFollowUp& followUp = followUps[index];
    // A negative opening means that the block has no place in the file; as an unsigned start it
    // would make `substr` in blockName throw.
    if (block.opening < 0) continue;
    const std::string name = blockName(fileText, block.opening);
    if (followUp.pitchChange >= 0) warnAboutOctave(fileText, block, followUp, name, warnings);
    if (followUp.volumeChange >= 0 || followUp.timbreChange >= 0) {
      warnAboutVolume(fileText, block, followUp, table.slot(block.definitionNumber), name, warnings);
    }
  }
}

}  // namespace quilvane
