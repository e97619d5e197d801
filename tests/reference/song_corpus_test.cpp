// The program held to a folder of real songs, kept outside the repository
// (see CONTRIBUTING.md): every song comes through as it was, without a
// warning; then echo blocks are put around runs of its notes, in several
// channels, inside loops and out, and the after-block warnings and --restore
// are held to the plain player, by the rule the generated songs keep.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/song_expansion.h"
#include "music_player.h"

namespace quilvane {
namespace {

namespace filesystem = std::filesystem;
using reference::MusicLine;
using reference::MusicPiece;
using reference::MusicSong;
using reference::PlayedNote;
using reference::PlayedSong;

std::string readFile(const filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

struct CorpusSong {
  std::string name;  // relative to the folder; its first part is taken as its dialect
  std::string dialect;
  std::string text;
};

// The songs of the folder and its subfolders, by their extensions, in name
// order; the lists beside them (LICENCES, SOURCES, ...) are not songs, and
// songs that already hold echo definitions or blocks are left out.
struct Corpus {
  std::vector<CorpusSong> songs;
  int leftOut = 0;
};
Corpus readCorpus(const filesystem::path& folder) {
  static const char* const kExtensions[] = {".mml", ".mus", ".mdl", ".muc", ".gwi", ".mwi"};
  Corpus corpus;
  for (const auto& entry : filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string extension = entry.path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char byte) { return static_cast<char>(std::tolower(byte)); });
    if (std::find(std::begin(kExtensions), std::end(kExtensions), extension) ==
        std::end(kExtensions))
      continue;
    CorpusSong song;
    song.name = filesystem::relative(entry.path(), folder).generic_string();
    const size_t slash = song.name.find('/');
    song.dialect = slash == std::string::npos ? "." : song.name.substr(0, slash);
    song.text = readFile(entry.path());
    if (song.text.find("@EK") != std::string::npos || song.text.find("EKOF") != std::string::npos) {
      ++corpus.leftOut;
      continue;
    }
    corpus.songs.push_back(std::move(song));
  }
  std::sort(corpus.songs.begin(), corpus.songs.end(),
            [](const CorpusSong& left, const CorpusSong& right) { return left.name < right.name; });
  return corpus;
}

// True when the folder lists where its songs come from and under which
// licence: a LICENCES or SOURCES file (.txt or .md too) at its top.
bool listsItsSources(const filesystem::path& folder) {
  for (const char* name : {"LICENCES", "SOURCES"}) {
    for (const char* extension : {"", ".txt", ".md"}) {
      std::error_code error;
      if (filesystem::is_regular_file(folder / (std::string(name) + extension), error)) return true;
    }
  }
  return false;
}

// The songs of the folder QUILVANE_SONG_CORPUS names, else of the shared
// songs beside the repository; the tests skip, saying why, where that
// variable is not set and there are no shared songs.
class SongCorpusTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* named = std::getenv("QUILVANE_SONG_CORPUS");
    const filesystem::path folder = named && *named ? filesystem::path(named) : filesystem::path(QUILVANE_SHARED_SONGS).lexically_normal();
    std::error_code error;
    if (!filesystem::is_directory(folder, error)) {
      ASSERT_FALSE(named && *named) << "QUILVANE_SONG_CORPUS names no folder: " << named;
      GTEST_SKIP() << "no song corpus: QUILVANE_SONG_CORPUS is not set and there is no " << folder.string();
    }
    ASSERT_TRUE(listsItsSources(folder)) << folder << " has no LICENCES or SOURCES list of its songs";
    corpus = readCorpus(folder);
    ASSERT_FALSE(corpus.songs.empty()) << "no songs in " << folder;
  }
  Corpus corpus;
};

TEST_F(SongCorpusTest, EverySongComesThroughAsItWasWithoutAWarning) {
  for (const CorpusSong& song : corpus.songs) {
    ExpansionSettings settings;
    settings.collectWarnings = true;
    const Result<SongExpansion> expansion = expandSong(song.text, settings);
    EXPECT_TRUE(expansion) << song.name << ": " << expansion.failure().reason;
    if (!expansion) continue;
    EXPECT_TRUE(expansion->text.toString() == song.text) << song.name << " was changed";
    for (const Warning& warning : expansion->warnings) {
      ADD_FAILURE() << song.name << ":" << warning.line << ":" << warning.column << ": "
                    << warning.message() << " [" << warning.kindName() << "]";
    }
  }
  std::cout << corpus.songs.size() << " songs come through as they were; " << corpus.leftOut
            << " left out for their echo definitions or blocks\n";
}

// Whole numbers of `text`, as written, digits not next to other digits.
bool writesNumber(const std::string& text, int number) {
  const std::string digits = std::to_string(number);
  for (size_t at = text.find(digits); at != std::string::npos; at = text.find(digits, at + 1)) {
    const bool digitBefore = at > 0 && std::isdigit(static_cast<unsigned char>(text[at - 1]));
    const size_t end = at + digits.size();
    const bool digitAfter =
        end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]));
    if (!digitBefore && !digitAfter) return true;
  }
  return false;
}

// An echo length the player can tell apart from the song's own notes: one
// that the song, and twice it, never write. None (0) where all are taken.
int echoLengthFor(const std::string& text) {
  for (int length = 7; length < 100; length += 2) {
    if (!writesNumber(text, length) && !writesNumber(text, 2 * length)) return length;
  }
  return 0;
}

// The song split at its line feeds, which the lines leave out.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The end of the channel letters of a line of music ("A ", "ABC\t"), or 0.
size_t musicStart(const std::string& line) {
  size_t at = 0;
  while (at < line.size() && line[at] >= 'A' && line[at] <= 'Z') ++at;
  return at > 0 && at < line.size() && (line[at] == ' ' || line[at] == '\t') ? at : 0;
}

bool isNoteLetter(char byte) { return byte >= 'a' && byte <= 'g'; }
bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }

// A run of notes that a block can be put around: plain notes with their
// accidentals and lengths, and octave steps between them, in a line of
// music. `notes` is what the block holds: the notes without their lengths,
// and the steps, each followed by a space.
struct NoteRun {
  size_t line = 0, start = 0, end = 0;
  std::string notes;
  int noteCount = 0;
  bool insideLoop = false;  // as far as the lines of its channels tell
};

// Where a run may begin: after a space, a step, a loop's opening or break,
// or after the number of a command that takes one ("o4", "l8", "v12",
// "@3", "t120", "q7", "r8").
bool runMayBeginAfter(const std::string& line, size_t at) {
  if (at == 0) return false;
  const char before = line[at - 1];
  if (std::string(" \t<>[|").find(before) != std::string::npos) return true;
  if (before == ':' && at >= 2 && line[at - 2] == '/') return true;
  if (!isDigit(before)) return false;
  size_t digits = at - 1;
  while (digits > 0 && isDigit(line[digits - 1])) --digits;
  return digits > 0 && std::string("olvt@qr").find(line[digits - 1]) != std::string::npos;
}

// The runs of the line from `from` up to its comment, of two notes to eight.
std::vector<NoteRun> runsOfLine(const std::string& line, size_t lineNumber, size_t from) {
  std::vector<NoteRun> runs;
  const size_t musicEnd = std::min(line.find(';'), line.size());
  for (size_t at = from; at < musicEnd;) {
    if (!isNoteLetter(line[at]) || !runMayBeginAfter(line, at)) {
      ++at;
      continue;
    }
    NoteRun run{lineNumber, at, at, "", 0, false};
    size_t position = at;
    while (position < musicEnd && run.noteCount < 8) {
      const char byte = line[position];
      if (byte == ' ' || byte == '\t' || byte == '<' || byte == '>') {
        if (byte != ' ' && byte != '\t') run.notes += std::string(1, byte) + " ";
        ++position;
        continue;
      }
      if (!isNoteLetter(byte)) break;
      size_t end = position + 1;
      if (end < musicEnd && (line[end] == '+' || line[end] == '-')) ++end;
      const std::string name = line.substr(position, end - position);
      while (end < musicEnd && (isDigit(line[end]) || line[end] == '.')) ++end;
      // A note with a tie, a slur or a command of one dialect after it ends the run.
      if (end < musicEnd && std::string(" \t<>").find(line[end]) == std::string::npos &&
          !isNoteLetter(line[end])) {
        break;
      }
      run.notes += name + " ";
      ++run.noteCount;
      position = end;
      run.end = end;
    }
    if (run.noteCount >= 2) {
      // The steps after its last note stay outside it.
      while (!run.notes.empty() &&
             (run.notes[run.notes.size() - 2] == '<' || run.notes[run.notes.size() - 2] == '>')) {
        run.notes.resize(run.notes.size() - 2);
      }
      runs.push_back(run);
    }
    at = std::max(run.end, at + 1);
  }
  return runs;
}

// FNV-1a of the song's name: the same blocks on every platform.
std::uint32_t seedOf(const std::string& name) {
  std::uint32_t hash = 2166136261u;
  for (const char byte : name) hash = (hash ^ static_cast<unsigned char>(byte)) * 16777619u;
  return hash;
}

// A song with echo blocks put in, as pieces the plain player's songs are
// made of.
struct SongWithBlocks {
  MusicSong song;
  std::vector<NoteRun> blocks;        // in file order
  std::vector<std::string> channels;  // of each block's line
  int echoLength = 0;
  std::string definitions;
};

constexpr size_t kBlocksPerSong = 6;
constexpr int kPlacementsPerSong = 4;

// Puts up to kBlocksPerSong blocks into `text`, around runs chosen by
// `name`: one a line, channels not yet given a block first, of the
// four definitions in turn.
SongWithBlocks withBlocks(const std::string& name, const std::string& text) {
  SongWithBlocks result;
  result.echoLength = echoLengthFor(text);
  result.definitions = reference::musicDefinitions(result.echoLength);
  const std::vector<std::string> lines = linesOf(text);
  std::vector<NoteRun> candidates;
  std::map<char, int> loopDepth;  // of each channel, at the start of the line
  for (size_t line = 0; line < lines.size(); ++line) {
    const size_t start = musicStart(lines[line]);
    if (start == 0) continue;
    std::vector<NoteRun> runs =
        result.echoLength ? runsOfLine(lines[line], line, start) : std::vector<NoteRun>{};
    const std::string& music = lines[line];
    int depth = loopDepth[music[0]];
    size_t at = start;
    const auto countLoopsUpTo = [&](size_t end) {
      for (; at < end; ++at) {
        if (music[at] == '[' || music.compare(at, 2, "/:") == 0) ++depth;
        if (music[at] == ']' || music.compare(at, 2, ":/") == 0) --depth;
      }
    };
    for (NoteRun& run : runs) {
      countLoopsUpTo(run.start);
      run.insideLoop = depth > 0;
      candidates.push_back(run);
    }
    countLoopsUpTo(std::min(music.find(';'), music.size()));
    for (size_t letter = 0; letter < start; ++letter) loopDepth[lines[line][letter]] = depth;
  }
  std::mt19937 random(seedOf(name));
  for (size_t index = candidates.size(); index > 1; --index) {
    std::swap(candidates[index - 1], candidates[random() % index]);
  }
  std::vector<NoteRun> chosen;
  std::string channelsChosen;
  for (const bool newChannelsOnly : {true, false}) {
    for (const NoteRun& run : candidates) {
      if (chosen.size() == kBlocksPerSong) break;
      const char channel = lines[run.line][0];
      const bool lineTaken = std::any_of(chosen.begin(), chosen.end(), [&](const NoteRun& other) {
        return other.line == run.line;
      });
      if (lineTaken || (newChannelsOnly && channelsChosen.find(channel) != std::string::npos))
        continue;
      chosen.push_back(run);
      channelsChosen += channel;
    }
  }
  std::sort(chosen.begin(), chosen.end(),
            [](const NoteRun& left, const NoteRun& right) { return left.line < right.line; });
  size_t next = 0;
  for (size_t line = 0; line < lines.size(); ++line) {
    if (next < chosen.size() && chosen[next].line == line) {
      const NoteRun& run = chosen[next];
      const int definition = 1 + static_cast<int>(next % 4);
      result.song.lines.push_back(MusicLine{"",
                                            {MusicPiece{false, 0, lines[line].substr(0, run.start)},
                                             MusicPiece{true, definition, run.notes},
                                             MusicPiece{false, 0, lines[line].substr(run.end)}}});
      result.channels.push_back(lines[line].substr(0, musicStart(lines[line])));
      result.blocks.push_back(run);
      ++next;
    } else {
      result.song.lines.push_back(MusicLine{"", {MusicPiece{false, 0, lines[line]}}});
    }
  }
  return result;
}

Result<SongExpansion> expand(const std::string& text, bool restore) {
  ExpansionSettings settings;
  settings.collectWarnings = true;
  settings.restore = restore;
  return expandSong(text, settings);
}

// How far the player followed the channels of a block's line in the song
// with the block and in the song with its main notes alone.
enum class Following {
  notAtAll,     // a channel not followed, or the two songs not followed alike
  passingOver,  // followed, passing over commands of one dialect
  plainly,      // followed, every command known
};
Following followingOf(const PlayedSong& heard, const PlayedSong& intended,
                      const std::string& channels) {
  if (heard.unfollowed.size() != intended.unfollowed.size()) return Following::notAtAll;
  for (const auto& [channel, trouble] : heard.unfollowed) {
    if (!intended.unfollowed.count(channel)) return Following::notAtAll;
  }
  Following following = Following::plainly;
  for (const char channel : channels) {
    if (heard.unfollowed.count(channel)) return Following::notAtAll;
    if (heard.passedOver.count(channel) || intended.passedOver.count(channel)) {
      following = Following::passingOver;
    }
  }
  return following;
}

// The line of `text` that holds `offset`, for a message.
std::string lineAt(const std::string& text, int64_t offset) {
  const size_t start = text.rfind('\n', static_cast<size_t>(offset) - 1) + 1;
  return text.substr(start, std::min(text.find('\n', start), text.size()) - start);
}

// What the corpus gave, per dialect.
struct Tally {
  int songs = 0, songsWithBlocks = 0, blocks = 0, insideLoops = 0;
  int judgedPlainly = 0, judgedPassingOver = 0, warned = 0, heardChanged = 0;
  int silentPassingOver = 0;  // changes heard, no warning, past commands passed over
  int restoresJudged = 0;
};

TEST_F(SongCorpusTest, AfterBlockWarningsAndRestoreAgreeWithThePlainPlayer) {
  std::map<std::string, Tally> tallies;
  std::map<std::string, int> whyUnfollowed, passedOver;
  for (const CorpusSong& corpusSong : corpus.songs) {
    Tally& tally = tallies[corpusSong.dialect];
    ++tally.songs;
    // Blocks put in a few ways, each a song of its own.
    for (int placement = 0; placement < kPlacementsPerSong; ++placement) {
      const SongWithBlocks song = withBlocks(corpusSong.name + " #" + std::to_string(placement), corpusSong.text);
      if (song.blocks.empty()) continue;
      tally.songsWithBlocks += placement == 0;
      const std::set<int> echoLengths = reference::echoLengthsOf(song.echoLength);
      std::vector<int64_t> closingEnds;
      const std::string text = reference::songText(song.song, {}, &closingEnds, song.definitions);
      ASSERT_EQ(closingEnds.size(), song.blocks.size()) << corpusSong.name;
      const Result<SongExpansion> expansion = expand(text, false);
      ASSERT_TRUE(expansion) << corpusSong.name << ": " << expansion.failure().reason;
      const PlayedSong heard = reference::play(expansion->text.toString());
      for (const auto& [channel, trouble] : heard.unfollowed) ++whyUnfollowed[trouble];
      for (const auto& [channel, commands] : heard.passedOver) {
        for (const char command : commands) ++passedOver[std::string(1, command)];
      }
      const std::vector<PlayedNote> heardNotes = reference::withoutEchoes(heard.notes, echoLengths);
      for (size_t block = 0; block < closingEnds.size(); ++block) {
        ++tally.blocks;
        tally.insideLoops += song.blocks[block].insideLoop;
        const PlayedSong intended = reference::play(
            expand(reference::songText(song.song, {block}, nullptr, song.definitions), false)
                ->text.toString());
        const Following following = followingOf(heard, intended, song.channels[block]);
        if (following == Following::notAtAll) continue;
        ++(following == Following::plainly ? tally.judgedPlainly : tally.judgedPassingOver);
        const reference::BlockHearing hearing =
            reference::hearBlock(heardNotes, reference::withoutEchoes(intended.notes, echoLengths),
                                 expansion->warnings, closingEnds[block]);
        const std::string where = corpusSong.name + ", block " + std::to_string(block) +
                                  ", on the line\n" + lineAt(text, closingEnds[block]);
        ASSERT_FALSE(hearing.sizesDiffer) << where;
        tally.warned += hearing.octaveWarning || hearing.volumeWarning;
        tally.heardChanged += hearing.pitchChanged || hearing.soundChanged;
        if (following == Following::plainly) {
          EXPECT_EQ(hearing.octaveWarning, hearing.pitchChanged) << where;
          EXPECT_EQ(hearing.volumeWarning, hearing.soundChanged) << where;
          continue;
        }
        // Past a command of one dialect the program claims nothing, and the
        // player may hear a change that the command undoes: only a warning
        // where the player hears no change is wrong.
        EXPECT_FALSE(hearing.octaveWarning && !hearing.pitchChanged) << "octave warned, " << where;
        EXPECT_FALSE(hearing.volumeWarning && !hearing.soundChanged)
            << "volume-after-block warned, " << where;
        tally.silentPassingOver += (hearing.pitchChanged && !hearing.octaveWarning) ||
                                   (hearing.soundChanged && !hearing.volumeWarning);
      }
      // With --restore, every note plays as with the blocks' main notes alone.
      std::set<size_t> everyBlock;
      for (size_t block = 0; block < closingEnds.size(); ++block) everyBlock.insert(block);
      const Result<SongExpansion> restored = expand(text, true);
      ASSERT_TRUE(restored) << corpusSong.name << ": " << restored.failure().reason;
      const PlayedSong restoredSong = reference::play(restored->text.toString());
      const PlayedSong mainNotesSong = reference::play(
          expand(reference::songText(song.song, everyBlock, nullptr, song.definitions), false)
              ->text.toString());
      std::string channelsOfBlocks;
      for (const std::string& channels : song.channels) channelsOfBlocks += channels;
      if (followingOf(restoredSong, mainNotesSong, channelsOfBlocks) != Following::notAtAll) {
        ++tally.restoresJudged;
        EXPECT_EQ(reference::withoutEchoes(restoredSong.notes, echoLengths),
                  reference::withoutEchoes(mainNotesSong.notes, echoLengths))
            << "with --restore, " << corpusSong.name << ":\n"
            << text;
      }
      for (const Warning& warning : restored->warnings) {
        EXPECT_NE(warning.kind, WarningKind::octave) << corpusSong.name;
        EXPECT_NE(warning.kind, WarningKind::volumeAfterBlock) << corpusSong.name;
      }
    }
  }
  std::cout
      << "dialect: songs (with blocks), blocks (inside loops), judged plainly, judged passing "
         "over commands, warned, changes heard, silent past commands, restores judged\n";
  for (const auto& [dialect, tally] : tallies) {
    std::cout << dialect << ": " << tally.songs << " (" << tally.songsWithBlocks << "), "
              << tally.blocks << " (" << tally.insideLoops << "), " << tally.judgedPlainly << ", "
              << tally.judgedPassingOver << ", " << tally.warned << ", " << tally.heardChanged
              << ", " << tally.silentPassingOver << ", " << tally.restoresJudged << "\n";
  }
  std::cout << "channels the player did not follow, by why:\n";
  for (const auto& [why, count] : whyUnfollowed) std::cout << "  " << count << ": " << why << "\n";
  std::cout << "commands the player passed over, by the channels that hold them:\n ";
  for (const auto& [command, count] : passedOver) std::cout << " \"" << command << "\" " << count;
  std::cout << "\n";
}

}  // namespace
}  // namespace quilvane
