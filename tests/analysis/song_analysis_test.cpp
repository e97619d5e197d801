#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/song_expansion.h"
#include "reference/song_generator.h"
#include "support/text_dump.h"

namespace quilvane {
namespace {

// "line:column" of a file offset, from the song itself.
std::string placeOf(const std::string& song, int64_t offset) {
  int line = 1;
  int64_t lineStart = 0;
  for (int64_t at = 0; at < offset; ++at) {
    if (song[static_cast<size_t>(at)] == '\n') {
      ++line;
      lineStart = at + 1;
    }
  }
  return std::to_string(line) + ":" + std::to_string(offset - lineStart + 1);
}

// The record of a song, one line per definition, block and diagnostic:
//   definition 1 at 1:1 {8|16|v12|v6|@1|@2|}
//   block at 2:3-2:14 definition 1 channels "A" -> "v12@1c8 ..."
//   warning 3:1 [kind]
std::vector<std::string> recordOf(const std::string& song) {
  const Result<SongExpansion> analysis = analyzeSong(song);
  EXPECT_TRUE(analysis) << analysis.failure().reason;
  std::vector<std::string> lines;
  for (const StoredDefinition& definition : analysis->definitions) {
    std::string fields;
    for (int index = 0; index < EchoDefinition::kFieldCount; ++index) {
      fields += definition.fields->field(index) + "|";
    }
    lines.push_back("definition " + std::to_string(definition.number) + " at " +
                    placeOf(song, definition.keyword) + " {" + fields + "}");
  }
  for (const BlockInResult& block : analysis->blocks) {
    lines.push_back("block at " + placeOf(song, block.opening) + "-" +
                    (block.end < 0 ? std::string("?") : placeOf(song, block.end)) + " definition " +
                    std::to_string(block.definitionNumber) + " channels \"" + block.channels +
                    "\" -> \"" + testing::visible(block.expansion) + "\"");
  }
  for (const Warning& warning : analysis->warnings) {
    lines.push_back("warning " + std::to_string(warning.line) + ":" + std::to_string(warning.column) +
                    " [" + std::string(warning.kindName()) + "]");
  }
  return lines;
}

struct AnalysisCase {
  const char* name;
  std::string song;
  std::vector<std::string> record;
};

TEST(SongAnalysisTest, RecordsDefinitionsBlocksAndDiagnostics) {
  const std::vector<AnalysisCase> cases = {
      {"a block on a channel line",
       "@EK1 = { 8 16 v12 v6 @1 @2 }\nA o4 EK1 c d EKOF\n",
       {"definition 1 at 1:1 {8|16|v12|v6|@1|@2||}",
        "block at 2:6-2:18 definition 1 channels \"A\" -> \"v12@1c8v6@2c16v12@1d8v6@2c16\""}},
      {"blocks on one line, a line without a channel, an undefined definition",
       "@EK1 = { 8 16 v12 v6 @1 @1 }\n@EK3 = { 4 }\nAB EK1 c EKOF r EK3 d EKOF\nEK2 e EKOF\n",
       {"definition 1 at 1:1 {8|16|v12|v6|@1|@1||}", "definition 3 at 2:1 {4|||||||}",
        "block at 3:4-3:14 definition 1 channels \"AB\" -> \"@1v12c8v6c16\"",
        "block at 3:17-3:27 definition 3 channels \"AB\" -> \"d4d\"",
        "block at 4:1-4:11 definition 2 channels \"\" -> \"ee\"",
        "warning 3:14 [volume-after-block]", "warning 4:1 [undefined-definition]"}},
      {"a definition defined again, a block left unfinished",
       "@EK1 = { 8 }\n@EK1 = { 4 }\nEK1 c EKOF EK1 d\n",
       {"definition 1 at 1:1 {8|||||||}", "definition 1 at 2:1 {4|||||||}",
        "block at 3:1-3:11 definition 1 channels \"\" -> \"c4c\"", "warning 2:1 [redefinition]",
        "warning 3:12 [unfinished-block]"}},
      {"a block that opens in the rendering of the one before",
       "@EK1 = { 8 16 1 v6 }\nA EKEK1 c EKOF d EKOF\n",
       {"definition 1 at 1:1 {8|16|1|v6||||}",
        "block at 2:5-2:15 definition 1 channels \"A\" -> \"1c8v6c16\"",
        "block at 2:3-? definition 1 channels \"A\" -> \"1d8v6d16\"", "warning 2:3 [number-runs-on]",
        "warning 2:18 [stray-closing]"}},
      {"no definition: no result text, nothing recorded", "A EK1 c EKOF\n", {}},
  };
  for (const AnalysisCase& row : cases) {
    EXPECT_EQ(recordOf(row.song), row.record) << row.name << ": " << testing::visible(row.song);
  }
}

// The record and the result agree: the file's text with its definitions
// made comments and each block replaced by what the record says it became
// is the result, on every generated song whose blocks all stand in the
// file's own bytes.
TEST(SongAnalysisTest, BlocksBecomeWhatTheResultHolds) {
  int songsRebuilt = 0;
  for (uint32_t seed = 1; seed <= 2000; ++seed) {
    const std::string song = reference::generateSong(seed);
    const Result<SongExpansion> analysis = analyzeSong(song);
    if (!analysis || !analysis->foundDefinition) continue;
    bool allInFile = true;
    for (const BlockInResult& block : analysis->blocks) allInFile = allInFile && block.end >= 0;
    if (!allInFile) continue;
    std::string commented = song;
    for (size_t at = commented.find("@EK"); at != std::string::npos; at = commented.find("@EK", at)) {
      commented.replace(at, 3, ";;;");
    }
    std::string rebuilt;
    int64_t copiedUpTo = 0;
    for (const BlockInResult& block : analysis->blocks) {
      rebuilt.append(commented, static_cast<size_t>(copiedUpTo),
                     static_cast<size_t>(block.opening - copiedUpTo));
      rebuilt += block.expansion;
      copiedUpTo = block.end;
    }
    rebuilt.append(commented, static_cast<size_t>(copiedUpTo), std::string::npos);
    ASSERT_EQ(rebuilt, std::string(analysis->text.view())) << "seed " << seed;
    ++songsRebuilt;
  }
  EXPECT_GT(songsRebuilt, 1000);
}

// Each block's restore is what --restore writes after it: the song with each
// block replaced by its expansion and its restore is the restored run's result.
TEST(SongAnalysisTest, RestoresAreWhatRestoreWrites) {
  int songsRestored = 0;
  for (uint32_t seed = 1; seed <= 2000; ++seed) {
    const std::string song = reference::generateSong(seed);
    const Result<SongExpansion> analysis = analyzeSong(song);
    if (!analysis || !analysis->foundDefinition) continue;
    bool allInFile = true;
    bool restores = false;
    for (const BlockInResult& block : analysis->blocks) {
      allInFile = allInFile && block.end >= 0;
      restores = restores || !block.restore.empty();
    }
    if (!allInFile || !restores) continue;
    std::string commented = song;
    for (size_t at = commented.find("@EK"); at != std::string::npos; at = commented.find("@EK", at)) {
      commented.replace(at, 3, ";;;");
    }
    std::string rebuilt;
    int64_t copiedUpTo = 0;
    for (const BlockInResult& block : analysis->blocks) {
      rebuilt.append(commented, static_cast<size_t>(copiedUpTo),
                     static_cast<size_t>(block.opening - copiedUpTo));
      rebuilt += block.expansion + block.restore;
      copiedUpTo = block.end;
    }
    rebuilt.append(commented, static_cast<size_t>(copiedUpTo), std::string::npos);
    const Result<SongExpansion> run = expandSong(song, {.restore = true});
    ASSERT_EQ(rebuilt, std::string(run->text.view())) << "seed " << seed;
    ++songsRestored;
  }
  EXPECT_GT(songsRestored, 100);
}

// The analysis is the run's own: the same result and the same warnings as
// an expansion that collects them.
TEST(SongAnalysisTest, GivesWhatTheRunGives) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const std::string song = reference::generateSong(seed);
    const Result<SongExpansion> analysis = analyzeSong(song);
    const Result<SongExpansion> run = expandSong(song, {.collectWarnings = true});
    ASSERT_EQ(static_cast<bool>(analysis), static_cast<bool>(run)) << "seed " << seed;
    if (!analysis) continue;  // both refused the song: neither has a text or warnings
    EXPECT_EQ(analysis->text.view(), run->text.view()) << "seed " << seed;
    ASSERT_EQ(analysis->warnings.size(), run->warnings.size()) << "seed " << seed;
  }
}

// A front end that asks for no block's expansion, or for one, gets the
// same record otherwise, and that one block's expansion as every block's
// record has it; given a sink, the analysis hands it the text's start, and
// the warnings stay the same.
TEST(SongAnalysisTest, BlockExpansionsAndTheTextAsAskedFor) {
  using BlockExpansions = ExpansionSettings::BlockExpansions;
  struct Sink final : FinalTextSink {
    void take(std::string_view piece) override { taken += piece; }
    std::string taken;
  };
  int blocksAskedFor = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string song = reference::generateSong(seed);
    const Result<SongExpansion> everyResult = analyzeSong(song);
    Sink sink;
    const Result<SongExpansion> noneResult = analyzeSong(
        song, {.blockExpansions = BlockExpansions::none, .finalTextSink = &sink, .handOverLength = 64});
    ASSERT_EQ(static_cast<bool>(noneResult), static_cast<bool>(everyResult));
    if (!everyResult) continue;
    const SongExpansion& every = everyResult.value();
    const SongExpansion& none = noneResult.value();
    EXPECT_EQ(sink.taken + std::string(none.text.view()), every.text.view());
    EXPECT_EQ(none.warnings.size(), every.warnings.size());
    ASSERT_EQ(none.blocks.size(), every.blocks.size());
    for (size_t index = 0; index < every.blocks.size(); ++index) {
      EXPECT_EQ(none.blocks[index].opening, every.blocks[index].opening);
      EXPECT_EQ(none.blocks[index].restore, every.blocks[index].restore);
      EXPECT_EQ(none.blocks[index].expansion, "");
    }
    if (every.blocks.empty()) continue;
    const BlockInResult& asked = every.blocks[seed % every.blocks.size()];
    const Result<SongExpansion> one = analyzeSong(
        song, {.blockExpansions = BlockExpansions::oneBlock, .expandedBlockOpening = asked.opening});
    ASSERT_TRUE(one);
    for (const BlockInResult& block : one->blocks) {
      EXPECT_EQ(block.expansion, block.opening == asked.opening ? asked.expansion : "");
    }
    ++blocksAskedFor;
  }
  EXPECT_GT(blocksAskedFor, 200);
}

// Where the printer asks for it, the expansion gives back the song as it
// was read, its definitions' "@EK" as they stood, and the same result: in
// every way of running it (a song with and without definitions, handed over
// as it is made, restored), on generated songs; without warnings collected
// or without the asking, it keeps nothing.
TEST(SongAnalysisTest, KeepsTheSongTextAsItWasRead) {
  struct Sink final : FinalTextSink {
    void take(std::string_view piece) override { taken += piece; }
    std::string taken;
  };
  std::vector<std::string> songs = {"cdefg\n", "@EK1 = { 8 16 }\n#TITLE @EK2 x\nEK1 c EKOF\n"};
  for (uint32_t seed = 1; seed <= 100; ++seed) songs.push_back(reference::generateSong(seed));
  for (const std::string& song : songs) {
    for (const bool restore : {false, true}) {
      SCOPED_TRACE(testing::visible(song) + (restore ? " restored" : ""));
      const Result<SongExpansion> plain =
          expandSong(song, {.collectWarnings = true, .restore = restore});
      Sink sink;
      const Result<SongExpansion> kept = expandSong(song, {.collectWarnings = true, .restore = restore,
                                                   .keepSongText = true, .finalTextSink = &sink,
                                                   .handOverLength = 64});
      ASSERT_EQ(static_cast<bool>(kept), static_cast<bool>(plain));
      ASSERT_TRUE(kept);
      EXPECT_EQ(kept->songText, song);
      EXPECT_EQ(sink.taken + std::string(kept->text.view()), plain->text.view());
      EXPECT_EQ(kept->warnings.size(), plain->warnings.size());
      EXPECT_EQ(expandSong(song, {.keepSongText = true})->songText, "");
      EXPECT_EQ(plain->songText, "");
    }
  }
}

}  // namespace
}  // namespace quilvane
