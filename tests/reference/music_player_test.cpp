// The music model held against a second, deliberately plain player: songs of
// several channels are played note by note, with and without a block's echo
// notes, and the warnings and --restore of the program must agree with what
// the player hears.

#include "music_player.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "analysis/song_expansion.h"
#include "reference_model.h"
#include "song_generator.h"

namespace quilvane {
namespace {

using reference::MusicSong;
using reference::PlayedNote;
using reference::songText;

// The generated songs hold only what the player knows: every channel is
// followed to its end, every line is music, a directive or a comment, and
// every note is of length 4 (outside blocks), 8 (a main note), 16 or 32
// (an echo).
std::vector<PlayedNote> play(const std::string& text) {
  const reference::PlayedSong played = reference::play(text);
  for (const auto& [channel, trouble] : played.unfollowed) {
    ADD_FAILURE() << "channel " << channel << ": " << trouble << " in\n" << text;
  }
  for (const auto& [channel, commands] : played.passedOver) {
    ADD_FAILURE() << "channel " << channel << ": the player does not know \"" << commands
                  << "\" in\n"
                  << text;
  }
  for (const std::string& line : played.otherLines)
    ADD_FAILURE() << "a line of no channel: " << line;
  for (const PlayedNote& note : played.notes) {
    EXPECT_TRUE(note.length == 4 || note.length == 8 || note.length == 16 || note.length == 32)
        << text;
  }
  return played.notes;
}

// The main notes and the notes outside blocks.
std::vector<PlayedNote> withoutEchoes(const std::vector<PlayedNote>& notes) {
  return reference::withoutEchoes(notes, reference::echoLengthsOf(16));
}

Result<SongExpansion> expand(const std::string& text, bool warnings, bool restore) {
  ExpansionSettings settings;
  settings.collectWarnings = warnings;
  settings.restore = restore;
  Result<SongExpansion> expansion = expandSong(text, settings);
  EXPECT_TRUE(expansion) << expansion.failure().reason;
  return expansion;
}

constexpr std::uint32_t kSongCount = 2000;

// True when the block that closes at `closingEnd` of `text` stands inside a
// loop of its line (the generated songs close their loops on their lines).
bool insideLoop(const std::string& text, int64_t closingEnd) {
  const size_t lineStart = text.rfind('\n', static_cast<size_t>(closingEnd)) + 1;
  int depth = 0;
  for (size_t at = lineStart; at < static_cast<size_t>(closingEnd); ++at) {
    const std::string pair = text.substr(at, 2);
    if (text[at] == '[' || pair == "/:") ++depth;
    if (text[at] == ']' || pair == ":/") --depth;
  }
  return depth > 0;
}

TEST(MusicPlayerTest, EveryBlockIsWarnedExactlyWhenItChangesALaterNote) {
  int warned = 0, silent = 0, warnedInLoops = 0, silentInLoops = 0, followedBySteps = 0;
  for (std::uint32_t seed = 0; seed < kSongCount; ++seed) {
    const MusicSong song = reference::generateMusicSong(seed);
    std::vector<int64_t> closingEnds;
    const std::string text = songText(song, {}, &closingEnds);
    const Result<SongExpansion> expansion = expand(text, true, false);
    const std::vector<PlayedNote> heard = withoutEchoes(play(expansion->text.toString()));
    for (size_t block = 0; block < closingEnds.size(); ++block) {
      const std::vector<PlayedNote> intended =
          withoutEchoes(play(expand(songText(song, {block}), false, false)->text.toString()));
      const reference::BlockHearing hearing =
          reference::hearBlock(heard, intended, expansion->warnings, closingEnds[block]);
      ASSERT_FALSE(hearing.sizesDiffer) << text;
      EXPECT_EQ(hearing.octaveWarning, hearing.pitchChanged)
          << "block " << block << " of seed " << seed << ":\n"
          << text;
      EXPECT_EQ(hearing.volumeWarning, hearing.soundChanged)
          << "block " << block << " of seed " << seed << ":\n"
          << text;
      const bool warnedHere = hearing.octaveWarning || hearing.volumeWarning;
      (warnedHere ? warned : silent) += 1;
      const size_t after = text.find_first_not_of(' ', static_cast<size_t>(closingEnds[block]));
      if (text[after] == '<' || text[after] == '>') ++followedBySteps;
      if (insideLoop(text, closingEnds[block])) {
        (warnedHere ? warnedInLoops : silentInLoops) += 1;
      }
    }
  }
  // The songs hold both kinds of block, also inside loops.
  EXPECT_GT(warned, 100);
  EXPECT_GT(silent, 100);
  EXPECT_GT(warnedInLoops, 50);
  EXPECT_GT(silentInLoops, 50);
  // and blocks with steps right after their closing.
  EXPECT_GT(followedBySteps, 200);
}

TEST(MusicPlayerTest, WithRestoreEveryNotePlaysAsWithoutEchoes) {
  int restored = 0;
  for (std::uint32_t seed = 0; seed < kSongCount; ++seed) {
    const MusicSong song = reference::generateMusicSong(seed);
    std::vector<int64_t> closingEnds;
    const std::string text = songText(song, {}, &closingEnds);
    std::set<size_t> everyBlock;
    for (size_t block = 0; block < closingEnds.size(); ++block) everyBlock.insert(block);
    const Result<SongExpansion> expansion = expand(text, true, true);
    EXPECT_EQ(withoutEchoes(play(expansion->text.toString())),
              withoutEchoes(play(expand(songText(song, everyBlock), false, false)->text.toString())))
        << "seed " << seed << ":\n" << text << "\n" << expansion->text;
    for (const Warning& warning : expansion->warnings) {
      EXPECT_NE(warning.kind, WarningKind::octave) << text;
      EXPECT_NE(warning.kind, WarningKind::volumeAfterBlock) << text;
    }
    if (expansion->text.toString() != expand(text, false, false)->text.toString()) ++restored;
  }
  EXPECT_GT(restored, 100);
}

// On the generator's odd songs of every shape, --restore leaves the file's
// own bytes where the map of the result says they are, and the rest of the
// result is the expansion's, with restores added only after renderings.
TEST(MusicPlayerTest, RestoreKeepsTheFileBytesWhereTheMapSays) {
  for (std::uint32_t seed = 0; seed < 3000; ++seed) {
    const std::string song = reference::generateSong(seed);
    ExpansionSettings settings;
    settings.collectWarnings = true;
    settings.restore = true;
    settings.mapFileBytes = true;
    const Result<SongExpansion> restored = expandSong(song, settings);
    const Result<SongExpansion> plain = expandSong(song);
    ASSERT_EQ(static_cast<bool>(restored), static_cast<bool>(plain)) << seed;
    if (!plain) continue;  // both refused the song: there is nothing to play
    const std::string fileText = reference::readDefinitionsReference(song).text;
    const std::string_view text = restored->text.view();
    ASSERT_GE(text.size(), plain->text.size()) << seed;
    for (const SourceBuffer::FileStretch& stretch : restored->fileStretches) {
      ASSERT_LE(stretch.textStart + stretch.length, static_cast<int64_t>(text.size())) << seed;
      EXPECT_EQ(text.substr(static_cast<size_t>(stretch.textStart), static_cast<size_t>(stretch.length)),
                std::string_view(fileText).substr(static_cast<size_t>(stretch.fileStart),
                                                  static_cast<size_t>(stretch.length)))
          << "seed " << seed;
    }
    for (const Warning& warning : restored->warnings) {
      EXPECT_NE(warning.kind, WarningKind::octave) << seed;
      EXPECT_NE(warning.kind, WarningKind::volumeAfterBlock) << seed;
    }
  }
}

// The definitions the corpus harness writes with another echo length are
// the generated songs' own.
TEST(MusicPlayerTest, MusicDefinitionsAreTheGeneratedSongsOnes) {
  EXPECT_EQ(reference::musicDefinitions(16), reference::kMusicDefinitions);
}

}  // namespace
}  // namespace quilvane
