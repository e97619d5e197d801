// The music model held against a second, deliberately plain player: songs of
// several channels are played note by note, with and without a block's echo
// notes, and the warnings and --restore of the program must agree with what
// the player hears.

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

using reference::MusicPiece;
using reference::MusicSong;

struct PlayedNote {
  char channel;
  int pitch;    // semitones: octave * 12 + the note's step
  int volume;
  int timbre;
  int length;
  bool operator==(const PlayedNote&) const = default;
};

int readNumber(const std::string& text, size_t& at) {
  int number = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') number = number * 10 + (text[at++] - '0');
  return number;
}

// Each channel's music, its lines joined in the order written: a line's
// channel letters name each channel once, however often written; comments
// and directives play nowhere.
std::map<char, std::string> channelStreams(const std::string& text) {
  std::map<char, std::string> streams;
  size_t at = 0;
  while (at < text.size()) {
    const size_t lineEnd = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, lineEnd - at);
    at = lineEnd + 1;
    size_t position = 0;
    std::string channels;
    for (; position < line.size() && line[position] >= 'A' && line[position] <= 'Z'; ++position) {
      if (channels.find(line[position]) == std::string::npos) channels += line[position];
    }
    if (channels.empty()) {
      // Directives, comments, definitions turned into comments.
      EXPECT_TRUE(line.empty() || line[0] == '#' || line[0] == ';') << line;
      continue;
    }
    line = line.substr(position, line.find(';') == std::string::npos ? std::string::npos
                                                                     : line.find(';') - position);
    for (const char channel : channels) streams[channel] += line + " ";
  }
  return streams;
}

// One loop's body read from `at` to its closing: the part before its break,
// the part after it, and its count, with the loops inside written out.
struct LoopBody {
  std::string beforeBreak, afterBreak;
  bool broken = false;
  int count = 0;
};

std::string writtenOut(const std::string& stream, size_t& at, LoopBody* body, bool slash);

// The loop whose opening ends at `at`, written out pass by pass: every pass
// plays the part before the break, all but the last the part after it.
std::string loopWrittenOut(const std::string& stream, size_t& at, bool slash) {
  LoopBody body;
  writtenOut(stream, at, &body, slash);
  EXPECT_GE(body.count, 1) << stream;
  std::string passes;
  for (int pass = 1; pass <= body.count; ++pass) {
    passes += body.beforeBreak + " ";
    if (!body.broken || pass < body.count) passes += body.afterBreak + " ";
  }
  return passes;
}

// The stream from `at` with its loops written out, up to the closing of the
// loop `body` (nullptr: to the end); `slash` for a "/: :/" loop.
std::string writtenOut(const std::string& stream, size_t& at, LoopBody* body, bool slash) {
  std::string text;
  while (at < stream.size()) {
    const char byte = stream[at];
    const char next = at + 1 < stream.size() ? stream[at + 1] : '\0';
    if (byte == '[') {
      ++at;
      text += loopWrittenOut(stream, at, false);
    } else if (byte == '/' && next == ':') {
      at += 2;
      text += loopWrittenOut(stream, at, true);
    } else if (body && !slash && byte == ']') {
      ++at;
      body->count = readNumber(stream, at);
      (body->broken ? body->afterBreak : body->beforeBreak) = text;
      return "";
    } else if (body && slash && byte == ':' && next == '/') {
      at += 2;
      body->count = readNumber(stream, at);
      (body->broken ? body->afterBreak : body->beforeBreak) = text;
      return "";
    } else if (body && !body->broken && (byte == '/' || (!slash && (byte == '|' || byte == ':')))) {
      ++at;
      body->broken = true;
      body->beforeBreak = text;
      text.clear();
    } else {
      text += byte;
      ++at;
    }
  }
  EXPECT_EQ(body, nullptr) << "a loop left open in " << stream;
  return text;
}

// Plays an MML text: every note with its channel, pitch, volume, timbre and
// length, channel by channel, each in the order it plays, loops pass by
// pass. Knows only what the generated songs and their expansions hold;
// anything else fails the test.
std::vector<PlayedNote> play(const std::string& text) {
  std::vector<PlayedNote> notes;
  for (const auto& [channel, stream] : channelStreams(text)) {
    size_t start = 0;
    const std::string music = writtenOut(stream, start, nullptr, false);
    int octave = 4, volume = 15, timbre = 0, defaultLength = 4;
    size_t position = 0;
    while (position < music.size()) {
      const char command = music[position++];
      switch (command) {
        case ' ':
          break;
        case 'o':
          octave = readNumber(music, position);
          break;
        case '<':
          --octave;
          break;
        case '>':
          ++octave;
          break;
        case 'v':
          volume = readNumber(music, position);
          break;
        case '@':
          timbre = readNumber(music, position);
          break;
        case 'l':
          defaultLength = readNumber(music, position);
          break;
        case 'r':
          readNumber(music, position);
          break;
        // A length or dots standing alone, copied from a block, lengthen
        // the note before them and play nothing.
        case '.':
          --position;
          while (position < music.size() && music[position] == '.') ++position;
          break;
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
          --position;
          readNumber(music, position);
          break;
        case 'a':
        case 'b':
        case 'c':
        case 'd':
        case 'e':
        case 'f':
        case 'g': {
          static const int kSteps[] = {9, 11, 0, 2, 4, 5, 7};
          int pitch = octave * 12 + kSteps[command - 'a'];
          if (position < music.size() && music[position] == '+')
            ++pitch, ++position;
          else if (position < music.size() && music[position] == '-')
            --pitch, ++position;
          const int length =
              position < music.size() && music[position] >= '0' && music[position] <= '9'
                  ? readNumber(music, position)
                  : defaultLength;
          notes.push_back(PlayedNote{channel, pitch, volume, timbre, length});
          break;
        }
        default:
          ADD_FAILURE() << "the player does not know \"" << command << "\" in " << music;
      }
    }
  }
  return notes;
}

// The main notes (length 8) and the notes outside blocks (length 4).
std::vector<PlayedNote> withoutEchoes(const std::vector<PlayedNote>& notes) {
  std::vector<PlayedNote> kept;
  for (const PlayedNote& note : notes) {
    if (note.length == 4 || note.length == 8) kept.push_back(note);
  }
  return kept;
}

// The definitions of kMusicDefinitions, as the plain renderer needs them.
struct MainNotes {
  std::string notevol, timbre, timebre2;
};
const MainNotes kDefinitions[] = {{}, {"v12", "@1", "@2"}, {"v10", "@3", "@3"},
                                  {"v12", "@1", "@2"}, {"v9", "@2", "@2"}};

// A block with its echo notes left out: its main notes as the expansion
// writes them, each after steps from the last main note, its volume and
// (when the echo's differs) its timbre; its other tokens copied, and the
// steps after its last note as written. `shift` gets the octaves that the
// expansion with its echoes leaves the music above these notes: it ends on
// its last echo, which stands at the level of the token before its note
// (style 3: on its last note), or where it began when it has no note.
std::string mainNotesOnly(const MusicPiece& block, int& shift) {
  const MainNotes& definition = kDefinitions[block.definition];
  std::string text = definition.timbre == definition.timebre2 ? definition.timbre : "";
  int level = 8, written = 8;
  int tokenLevel = 8;  // of the last token so far
  bool firstToken = true;
  int renderingEnd = 8;
  size_t at = 0;
  while (at < block.text.size()) {
    size_t end = block.text.find(' ', at);
    const std::string word = block.text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    if (word[0] == '<' || word[0] == '>') {
      for (const char step : word) level += step == '>' ? 1 : -1;
      continue;
    }
    if (word[0] >= 'a' && word[0] <= 'g') {
      renderingEnd = block.definition == 3 || firstToken ? level : tokenLevel;
      for (; written < level; ++written) text += ">";
      for (; written > level; --written) text += "<";
      text += definition.notevol + (definition.timbre != definition.timebre2 ? definition.timbre : "") +
              word + "8";
    } else {
      text += " " + word + " ";
    }
    tokenLevel = level;
    firstToken = false;
  }
  // The steps after its last note stand as written.
  for (; written < level; ++written) text += ">";
  for (; written > level; --written) text += "<";
  shift = renderingEnd - level;
  return text;
}

// `text`, the music right after a block, without the steps at its start
// that make up for the block's octave `shift`: past spaces, steps that
// undo it, spaces between them, as many as it needs.
std::string withoutStepsThatMakeUp(const std::string& text, int shift) {
  const char step = shift > 0 ? '<' : '>';
  int needed = shift > 0 ? shift : -shift;
  std::string kept;
  size_t at = 0;
  for (; at < text.size() && needed > 0; ++at) {
    if (text[at] == ' ') {
      kept += ' ';
    } else if (text[at] == step) {
      --needed;
    } else {
      break;
    }
  }
  return kept + text.substr(at);
}

// The song's text, with the blocks numbered in `withoutEchoes` written with
// their main notes only, and the steps right after them that make up for
// their echoes' octave left out; `closingEnds` gets the file offset after
// each block's closing.
std::string songText(const MusicSong& song, const std::set<size_t>& withoutEchoesOf,
                     std::vector<int64_t>* closingEnds = nullptr) {
  std::string text = reference::kMusicDefinitions;
  size_t block = 0;
  for (const reference::MusicLine& line : song.lines) {
    text += line.channels;
    int shift = 0;  // of the block just written without its echoes
    for (const MusicPiece& piece : line.pieces) {
      if (!piece.isBlock) {
        text += shift != 0 ? withoutStepsThatMakeUp(piece.text, shift) : piece.text;
        shift = 0;
      } else if (withoutEchoesOf.count(block++)) {
        text += mainNotesOnly(piece, shift);
      } else {
        text += "EK" + std::to_string(piece.definition) + " " + piece.text + "EKOF";
        if (closingEnds) closingEnds->push_back(static_cast<int64_t>(text.size()));
      }
    }
    text += "\n";
  }
  return text;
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
      ASSERT_EQ(heard.size(), intended.size()) << text;
      bool pitchChanged = false, soundChanged = false;
      for (size_t note = 0; note < heard.size(); ++note) {
        pitchChanged = pitchChanged || heard[note].pitch != intended[note].pitch;
        soundChanged = soundChanged || heard[note].volume != intended[note].volume ||
                       heard[note].timbre != intended[note].timbre;
      }
      bool octaveWarning = false, volumeWarning = false;
      for (const Warning& warning : expansion->warnings) {
        if (warning.fileOffset != closingEnds[block]) continue;
        octaveWarning = octaveWarning || warning.kind == WarningKind::octave;
        volumeWarning = volumeWarning || warning.kind == WarningKind::volumeAfterBlock;
      }
      EXPECT_EQ(octaveWarning, pitchChanged) << "block " << block << " of seed " << seed << ":\n" << text;
      EXPECT_EQ(volumeWarning, soundChanged) << "block " << block << " of seed " << seed << ":\n" << text;
      (octaveWarning || volumeWarning ? warned : silent) += 1;
      const size_t after = text.find_first_not_of(' ', static_cast<size_t>(closingEnds[block]));
      if (text[after] == '<' || text[after] == '>') ++followedBySteps;
      if (insideLoop(text, closingEnds[block])) {
        (octaveWarning || volumeWarning ? warnedInLoops : silentInLoops) += 1;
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

}  // namespace
}  // namespace quilvane
