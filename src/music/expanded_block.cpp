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
      case MmlCommandKind::unknown: return false;
    }
    position += command.length;
  }
  return true;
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
  for (const NoteToken& token : tokenized.tokens) {
    if (isNoteName(token.text)) {
      if (!record.playsNotes && inFile) {
        record.firstNote = record.opening + (token.text.data() - block.bytes.data());
      }
      record.playsNotes = true;
      sinceLastNote = StateSet{};
      continue;
    }
    record.followable = readToken(token.text, sinceLastNote) && record.followable;
    if (!record.playsNotes) record.beforeFirstNote = sinceLastNote;
  }
  record.afterLastNote = sinceLastNote;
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
