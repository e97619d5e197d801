#include "analysis/song_expansion.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "checks/block_habit_warnings.h"
#include "checks/block_warnings.h"
#include "checks/song_text_warnings.h"
#include "definitions/definition_parser.h"
#include "expansion/block_loop.h"
#include "expansion/block_record.h"
#include "expansion/block_syntax.h"
#include "expansion/echo_renderer.h"
#include "expansion/prepared_definition.h"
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

namespace {

// The channel letters that begin the line of each block, read a block at a
// time in file order: each reading goes back no further than the block
// before, so that blocks on one long line cost no more than the line.
class ChannelReader {
 public:
  explicit ChannelReader(std::string_view fileText) : text_(fileText) {}

  std::string channelsAt(int64_t opening) {
    // A block that opens in the rendering of the one before opens in the
    // "EK" bytes just before that one's opening, on its line.
    if (opening > readUpTo_) {
      const std::string_view before = text_.substr(static_cast<size_t>(readUpTo_),
                                                   static_cast<size_t>(opening - readUpTo_));
      const size_t lineEnd = before.rfind('\n');
      if (lineEnd != std::string_view::npos) lineStart_ = readUpTo_ + static_cast<int64_t>(lineEnd) + 1;
      readUpTo_ = opening;
    }
    size_t end = static_cast<size_t>(lineStart_);
    while (end < text_.size() && text_[end] >= 'A' && text_[end] <= 'Z') ++end;
    const bool named = end > static_cast<size_t>(lineStart_) && end < text_.size() &&
                       (text_[end] == ' ' || text_[end] == '\t');
    if (!named) return std::string();
    return std::string(text_.substr(static_cast<size_t>(lineStart_), end - static_cast<size_t>(lineStart_)));
  }

 private:
  std::string_view text_;
  int64_t lineStart_ = 0;
  int64_t readUpTo_ = 0;
};

bool wantsExpansion(const ExpansionSettings& settings, int64_t opening) {
  using BlockExpansions = ExpansionSettings::BlockExpansions;
  return settings.blockExpansions == BlockExpansions::every ||
         (settings.blockExpansions == BlockExpansions::oneBlock &&
          opening == settings.expandedBlockOpening);
}

// The record of `block` for the result: its place, channels and, where the
// settings ask for it, the text it became, rendered again from its tokens.
BlockInResult describeBlockInResult(const RecordedBlock& block, ChannelReader& channels,
                                    const ExpansionSettings& settings) {
  BlockInResult result;
  result.opening = block.record.opening;
  if (block.standsInFile()) {
    result.end = block.record.opening +
                 std::min<int64_t>(block.record.blockEnd + kClosingLength,
                                   static_cast<int64_t>(block.bytes.size()));
  }
  result.definitionNumber = block.record.definitionNumber;
  result.channels = channels.channelsAt(block.record.opening);
  if (!wantsExpansion(settings, block.record.opening)) return result;
  const PreparedDefinition& definition = *block.header.definition;
  const TokenList& tokens = block.tokenized.tokens;
  result.expansion = std::string(definition.timbrePiece());
  const size_t timbreLength = result.expansion.size();
  result.expansion.resize(timbreLength + static_cast<size_t>(renderedLength(tokens, definition)) +
                          kRenderingSlack);
  const int64_t written = renderEchoSequence(tokens, definition, result.expansion.data() + timbreLength);
  result.expansion.resize(timbreLength + static_cast<size_t>(written));
  return result;
}

}  // namespace

Result<SongExpansion> expandSong(std::string fileText, const ExpansionSettings& settings) {
  if (static_cast<int64_t>(fileText.size()) > settings.maximumTextLength) {
    return failed("the file is 2 GiB or larger");
  }
  if (startsWithUtf16Mark(fileText)) {
    return failed(
        "the song is in UTF-16 (it begins with a UTF-16 byte-order mark), which quilvane does not "
        "read; save it as UTF-8 or ASCII");
  }
  SongExpansion expansion;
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
  expansion.foundDefinition = parseDefinitions(text.fileText(), table, warningList,
                                               settings.recordSong ? &expansion.definitions : nullptr);
  // The checks and the music model read what the loop did to each block,
  // only when their findings are asked for.
  const bool recordBlocks = warnings.has_value() || settings.restore || settings.recordSong;
  BlockLoopRecord record;
  std::vector<ExpandedBlock> blocks;
  std::vector<BlockFollowUp> followUps;
  // Blocks whose "o" commands wait for the octave the music gives them,
  // with their place among the blocks.
  std::vector<PendingOctaveCommands> pendingOctaves;
  std::vector<size_t> pendingOctaveBlocks;
  // An expanded song to which notes were appended holds no definition, and
  // is written nowhere, but the compiler still reads the notes on the
  // trailer's line as part of its comment.
  if (!expansion.foundDefinition && warningList) {
    warnAboutTextAfterTrailers(text.fileText(), *warningList);
  }
  if (expansion.foundDefinition) {
    if (warningList) warnAboutSongText(text.fileText(), *warningList);
    BlockLoopSettings loopSettings;
    loopSettings.record = recordBlocks ? &record : nullptr;
    // Text that is rewritten after the loop, or mapped, is not final in it.
    loopSettings.sink = settings.restore || settings.mapFileBytes ? nullptr : settings.finalTextSink;
    loopSettings.stretchLength = settings.notesStretchLength;
    loopSettings.handOverLength = settings.handOverLength;
    const Result<BlockLoopCounts> loop = expandEchoBlocks(text, table, loopSettings);
    if (!loop) return loop.failure();
    expansion.expandedBlocks = loop->expandedBlocks;
    expansion.textHandedOver = loop->handedOver;
    if (recordBlocks) {
      // One reading of each block's tokens serves the checks and the model.
      blocks.reserve(record.blocks.size());
      ChannelReader channels(text.fileText());
      forEachRecordedBlock(text.fileText(), record, table, [&](const RecordedBlock& block) {
        if (warningList) {
          warnAboutZeroOpenings(text.fileText(), block.record.passedBefore, *warningList);
          warnAboutBlock(block, table, *warningList, &pendingOctaves);
          pendingOctaveBlocks.resize(pendingOctaves.size(), blocks.size());
          warnAboutWrittenText(block, *warningList);
        }
        blocks.push_back(describeExpandedBlock(block));
        if (settings.recordSong) expansion.blocks.push_back(describeBlockInResult(block, channels, settings));
      });
      if (warningList) {
        warnAboutZeroOpenings(text.fileText(), record.passedAfter, *warningList);
        if (record.unfinished) warnAboutUnfinishedBlock(*record.unfinished, *warningList);
      }
      // The record has been read: its memory goes before the model's.
      record = BlockLoopRecord();
      followUps = followMusic(text.fileText(), blocks, table);
      if (settings.recordSong) {
        for (size_t index = 0; index < blocks.size(); ++index) {
          if (blocks[index].renderingEnd >= 0) expansion.blocks[index].restore = followUps[index].restore;
        }
      }
    }
    // Restored notes play as written: there is nothing to warn about.
    if (warnings && !settings.restore) {
      warnAboutMusicAfterBlocks(text.fileText(), blocks, followUps, table, *warnings);
    }
    for (size_t index = 0; index < pendingOctaves.size(); ++index) {
      warnAboutOctaveCommands(pendingOctaves[index],
                              followUps[pendingOctaveBlocks[index]].octaveAtOpening, *warnings);
    }
  }
  if (settings.mapFileBytes || settings.restore) expansion.fileStretches = text.fileStretches();
  if (warnings) expansion.warnings = warnings->takeSorted();
  const bool keepSongText = settings.keepSongText && warnings.has_value();
  expansion.text = text.takeText(keepSongText ? &expansion.songText : nullptr);
  if (keepSongText) warnings->restoreKeywords(expansion.songText);
  if (settings.restore && !blocks.empty()) {
    std::optional<ByteText> restored = writeRestores(expansion.text, blocks, followUps,
                                                     settings.maximumTextLength, expansion.fileStretches);
    if (!restored) {
      return failed("the expanded text with its restores would reach the length limit");
    }
    expansion.text = std::move(*restored);
  }
  if (!settings.mapFileBytes) expansion.fileStretches.clear();
  return expansion;
}

Result<SongExpansion> analyzeSong(std::string_view fileText, ExpansionSettings settings) {
  settings.collectWarnings = true;
  settings.recordSong = true;
  settings.mapFileBytes = false;
  Result<SongExpansion> expanded = expandSong(std::string(fileText), settings);
  if (!expanded || !settings.listDiagnostics) return expanded;
  SongExpansion& expansion = expanded.value();
  expansion.diagnostics.reserve(expansion.warnings.size());
  for (const Warning& warning : expansion.warnings) {
    SongDiagnostic diagnostic;
    diagnostic.kind = warning.kind;
    diagnostic.message = std::string(warning.message());
    diagnostic.start = warning.fileOffset;
    diagnostic.end = warning.rangeEnd;
    diagnostic.startPosition = {warning.line, warning.column};
    // A range mostly stays on its line; one that crosses a line end ends on
    // a later line, its column counted from that line's start.
    TextPosition end = {warning.line, warning.column + (warning.rangeEnd - warning.fileOffset)};
    for (int64_t at = warning.fileOffset; at < warning.rangeEnd; ++at) {
      if (fileText[static_cast<size_t>(at)] == '\n') {
        ++end.line;
        end.column = static_cast<int32_t>(warning.rangeEnd - at);
      }
    }
    diagnostic.endPosition = end;
    diagnostic.fix = warning.fix();
    expansion.diagnostics.push_back(std::move(diagnostic));
  }
  return expanded;
}

}  // namespace quilvane
