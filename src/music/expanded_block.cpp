#include "music/expanded_block.h"

#include <algorithm>

#include "expansion/block_syntax.h"
#include "expansion/echo_renderer.h"
#include "expansion/note_token.h"
#include "expansion/prepared_definition.h"
#include "music/mml_command.h"

namespace quilvane {

namespace {

// Adds what the commands of a token other than a note set to `set`; false
// when one of them is not known. The rendering copies such a token between
// spaces, so it acts there as it does in the block.
bool readToken(std::string_view token, StateSet& set) {
  for (size_t position = 0; position < token.size();) {
    const MmlCommand command = readMmlCommand(token, position);
    switch (command.kind) {
      case MmlCommandKind::octaveSet: set.octave = true; break;
      case MmlCommandKind::volumeSet: set.volume = true; break;
      case MmlCommandKind::timbreSet: set.timbre = true; break;
      case MmlCommandKind::space:
      case MmlCommandKind::rest:
      case MmlCommandKind::octaveStep:
      case MmlCommandKind::harmless: break;
      // A ";" copied into the rendering would silence the rest of its line.
      case MmlCommandKind::comment:
      case MmlCommandKind::note:
      case MmlCommandKind::loopOpen:
      case MmlCommandKind::loopBreak:
      case MmlCommandKind::loopClose:
      case MmlCommandKind::unknown: return false;
    }
    position += command.length;
  }
  return true;
}

// True for a length or dots standing alone ("8", "16.", "."), which the
// rendering copies after an echo note: it lengthens a note and sets nothing.
bool isStrayLength(std::string_view token) {
  for (const char byte : token) {
    if ((byte < '0' || byte > '9') && byte != '.') return false;
  }
  return !token.empty();
}

// True for a note written in upper case ("C", "D+"), as other dialects
// write notes: copied as it is, it plays or not as the dialect reads it,
// and sets nothing either way.
bool isUpperCaseNote(std::string_view token) {
  return !token.empty() && token.size() <= 2 && token[0] >= 'A' && token[0] <= 'G' &&
         (token.size() == 1 || token[1] == '+' || token[1] == '-' || token[1] == '#');
}

}  // namespace

ExpandedBlock describeExpandedBlock(const RecordedBlock& block) {
  ExpandedBlock record;
  const TokenizedBlock& tokenized = block.tokenized;
  record.definitionNumber = block.record.definitionNumber;
  record.renderingEnd = block.record.renderingEnd;
  record.octaveShift =
      octaveShiftAfterRendering(tokenized.tokens, *block.header.definition, tokenized.endOctaveLevel);
  // Nearly every block stands in the file's own bytes; one that does not
  // holds bytes an expansion wrote, and the model leaves it alone.
  const bool inFile = block.standsInFile();
  if (inFile) {
    record.opening = block.record.opening;
    record.closingEnd =
        record.opening + std::min<int64_t>(tokenized.blockEnd + kClosingLength,
                                           static_cast<int64_t>(block.bytes.size()));
  }
  StateSet sinceLastNote;
  // An upper-case note is followed only between main notes, where what it
  // does is over before the next one: before the first it might sound an
  // earlier block's difference, after the last the block's own.
  bool upperCaseSinceLastNote = false;
  for (const NoteToken& token : tokenized.tokens) {
    if (isNoteName(token.text)) {
      if (!record.playsNotes && inFile) {
        record.firstNote = record.opening + (token.text.data() - block.bytes.data());
      }
      record.playsNotes = true;
      sinceLastNote = StateSet{};
      upperCaseSinceLastNote = false;
      continue;
    }
    if (isStrayLength(token.text)) continue;
    // At a line's start the letter names a channel.
    const size_t tokenStart = static_cast<size_t>(token.text.data() - block.bytes.data());
    const bool atLineStart = tokenStart > 0 && block.bytes[tokenStart - 1] == '\n';
    if (isUpperCaseNote(token.text) && !atLineStart) {
      record.followable = record.playsNotes && record.followable;
      upperCaseSinceLastNote = true;
      continue;
    }
    record.followable = readToken(token.text, sinceLastNote) && record.followable;
    if (!record.playsNotes) record.beforeFirstNote = sinceLastNote;
  }
  record.afterLastNote = sinceLastNote;
  if (upperCaseSinceLastNote) record.followable = false;
  // The rendering steps from level 8 where the block opens: it ends on its
  // own notes' last level, moved by the octave the echo leaves. An "o"
  // among the tokens sets the octave whatever the levels say.
  bool setsOctave = false;
  for (const NoteToken& token : tokenized.tokens) {
    setsOctave = setsOctave || (token.text.size() > 1 && token.text[0] == 'o' &&
                                token.text[1] >= '0' && token.text[1] <= '9');
  }
  if (record.followable && !setsOctave) {
    record.octaveChange = tokenized.endOctaveLevel - 8 + record.octaveShift;
  }
  return record;
}

std::vector<ExpandedBlock> describeExpandedBlocks(std::string_view fileText,
                                                  const BlockLoopRecord& record,
                                                  const DefinitionTable& table) {
  std::vector<ExpandedBlock> blocks;
  blocks.reserve(record.blocks.size());
  forEachRecordedBlock(fileText, record, table,
                       [&](const RecordedBlock& block) { blocks.push_back(describeExpandedBlock(block)); });
  return blocks;
}

}  // namespace quilvane
