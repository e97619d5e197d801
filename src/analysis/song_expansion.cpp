#include "analysis/song_expansion.h"

#include <optional>
#include <utility>

#include "checks/block_warnings.h"
#include "checks/song_text_warnings.h"
#include "definitions/definition_parser.h"
#include "expansion/block_loop.h"
#include "expansion/block_record.h"
#include "music/after_block_warnings.h"
#include "music/expanded_block.h"
#include "music/music_model.h"
#include "music/restore_writer.h"

namespace quilvane {

bool startsWithUtf16Mark(std::string_view fileText) {
  return fileText.substr(0, 2) == "\xFF\xFE" || fileText.substr(0, 2) == "\xFE\xFF";
}

bool holdsDefinitionKeyword(std::string_view fileText) {
  return fileText.find("@EK") != std::string_view::npos;
}

SongExpansion expandSong(std::string fileText, const ExpansionSettings& settings) {
  SongExpansion expansion;
  if (static_cast<int64_t>(fileText.size()) > settings.maximumTextLength) {
    expansion.succeeded = false;
    expansion.message = "the file is 2 GiB or larger";
    return expansion;
  }
  if (startsWithUtf16Mark(fileText)) {
    expansion.succeeded = false;
    expansion.message =
        "the song is in UTF-16 (it begins with a UTF-16 byte-order mark), which quilvane does not "
        "read; save it as UTF-8 or ASCII";
    return expansion;
  }
  SourceBuffer text(std::move(fileText), settings.maximumTextLength);
  // The buffer keeps the file's text whole until the end, so the list can
  // place every warning in it.
  std::optional<WarningList> warnings;
  if (settings.collectWarnings) {
    warnings.emplace(text.fileText());
    for (const WarningKind kind : settings.silencedWarnings) warnings->silence(kind);
  }
  WarningList* warningList = warnings ? &*warnings : nullptr;

  DefinitionTable table;
  expansion.foundDefinition = parseDefinitions(text.fileText(), table, warningList);
  // The checks and the music model read what the loop did to each block,
  // only when their findings are asked for.
  const bool recordBlocks = warnings.has_value() || settings.restore;
  BlockLoopRecord record;
  std::vector<ExpandedBlock> blocks;
  std::vector<BlockFollowUp> followUps;
  if (expansion.foundDefinition) {
    if (warningList) warnAboutSongText(text.fileText(), *warningList);
    // Text that is rewritten after the loop, or mapped, is not final in it.
    FinalTextSink* const sink =
        settings.restore || settings.mapFileBytes ? nullptr : settings.finalTextSink;
    const BlockLoopResult loop = expandEchoBlocks(text, table, recordBlocks ? &record : nullptr,
                                                  settings.notesStretchLength, sink,
                                                  settings.handOverLength);
    if (!loop.succeeded) {
      expansion.succeeded = false;
      expansion.message = loop.message;
      return expansion;
    }
    expansion.expandedBlocks = loop.expandedBlocks;
    expansion.textHandedOver = loop.handedOver;
    if (recordBlocks) {
      // One reading of each block's tokens serves the checks and the model.
      blocks.reserve(record.blocks.size());
      forEachRecordedBlock(text.fileText(), record, table, [&](const RecordedBlock& block) {
        if (warningList) {
          warnAboutZeroOpenings(text.fileText(), block.record.passedBefore, *warningList);
          warnAboutBlock(block, table, *warningList);
          warnAboutWrittenText(block, *warningList);
        }
        blocks.push_back(describeExpandedBlock(block));
      });
      if (warningList) {
        warnAboutZeroOpenings(text.fileText(), record.passedAfter, *warningList);
        if (record.unfinished) warnAboutUnfinishedBlock(*record.unfinished, *warningList);
      }
      followUps = followMusic(text.fileText(), blocks, table);
    }
    // Restored notes play as written: there is nothing to warn about.
    if (warnings && !settings.restore) {
      warnAboutMusicAfterBlocks(text.fileText(), blocks, followUps, table, *warnings);
    }
  }
  if (settings.mapFileBytes || settings.restore) expansion.fileStretches = text.fileStretches();
  if (warnings) expansion.warnings = warnings->takeSorted();
  expansion.text = text.takeText();
  if (settings.restore && !blocks.empty()) {
    std::optional<ByteText> restored = writeRestores(expansion.text, blocks, followUps,
                                                     settings.maximumTextLength, expansion.fileStretches);
    if (!restored) {
      expansion.succeeded = false;
      expansion.message = "the expanded text with its restores would reach the length limit";
      return expansion;
    }
    expansion.text = std::move(*restored);
  }
  if (!settings.mapFileBytes) expansion.fileStretches.clear();
  return expansion;
}

}  // namespace quilvane
