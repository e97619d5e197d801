#include "music_player.h"

#include <algorithm>
#include <cctype>

namespace quilvane::reference {

namespace {

// Digits from `at` as a number; a number too large to be music stops
// growing rather than overflow.
int readNumber(const std::string& text, size_t& at) {
  int number = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    number = std::min(number * 10 + (text[at++] - '0'), 100000000);
  }
  return number;
}

// Each channel's music, its lines joined in the order written: a line's
// channel letters name each channel once, however often written; comments
// and directives play nowhere.
std::map<char, std::string> channelStreams(const std::string& text,
                                           std::vector<std::string>& otherLines) {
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
    if (channels.empty() ||
        (position < line.size() && line[position] != ' ' && line[position] != '\t')) {
      // Directives, comments, definitions turned into comments.
      if (!line.empty() && line[0] != '#' && line[0] != ';') otherLines.push_back(line);
      continue;
    }
    line = line.substr(position, line.find(';') == std::string::npos ? std::string::npos
                                                                     : line.find(';') - position);
    for (const char channel : channels) streams[channel] += line + " ";
  }
  return streams;
}

// Music written out beyond this many bytes is not followed.
constexpr size_t kMaximumWrittenOut = 1 << 22;

// One loop's body read from `at` to its closing: the part before its break,
// the part after it, and its count, with the loops inside written out.
struct LoopBody {
  std::string beforeBreak, afterBreak;
  bool broken = false;
  int count = 0;
};

std::string writtenOut(const std::string& stream, size_t& at, LoopBody* body, bool slash,
                       std::string& trouble);

// The loop whose opening ends at `at`, written out pass by pass: every pass
// plays the part before the break, all but the last the part after it.
std::string loopWrittenOut(const std::string& stream, size_t& at, bool slash,
                           std::string& trouble) {
  LoopBody body;
  writtenOut(stream, at, &body, slash, trouble);
  if (body.count < 1 && trouble.empty()) trouble = "a loop without a count";
  if (!trouble.empty()) return "";
  std::string passes;
  for (int pass = 1; pass <= body.count; ++pass) {
    passes += body.beforeBreak + " ";
    if (!body.broken || pass < body.count) passes += body.afterBreak + " ";
    if (passes.size() > kMaximumWrittenOut) {
      trouble = "loops too long written out";
      return "";
    }
  }
  return passes;
}

// The stream from `at` with its loops written out, up to the closing of the
// loop `body` (nullptr: to the end); `slash` for a "/: :/" loop. `trouble`
// gets why the stream could not be written out.
std::string writtenOut(const std::string& stream, size_t& at, LoopBody* body, bool slash,
                       std::string& trouble) {
  std::string text;
  while (at < stream.size() && trouble.empty()) {
    const char byte = stream[at];
    const char next = at + 1 < stream.size() ? stream[at + 1] : '\0';
    if (byte == '[') {
      ++at;
      text += loopWrittenOut(stream, at, false, trouble);
    } else if (byte == '/' && next == ':') {
      at += 2;
      text += loopWrittenOut(stream, at, true, trouble);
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
  if (body && trouble.empty()) trouble = "a loop left open";
  return text;
}

bool isArgumentByte(char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || byte == ',' ||
         byte == '-' || byte == '+' || byte == '.';
}

// Passes over a command the player does not know, which begins at
// `position` - 1: a quoted text to its closing quote, an "@" and the
// letters after it ("@v0"), and the numbers, signs, commas and upper-case
// letters of its arguments.
void passOver(const std::string& music, size_t& position) {
  const char command = music[position - 1];
  if (command == '"') {
    position = std::min(music.find('"', position), music.size() - 1) + 1;
    return;
  }
  if (command == '@') {
    while (position < music.size() && std::isalpha(static_cast<unsigned char>(music[position])))
      ++position;
  }
  while (position < music.size() && isArgumentByte(music[position])) ++position;
}

// Plays one channel's music, its loops written out, onto `notes`; the
// commands it passes over go to `passedOver`.
void playChannel(char channel, const std::string& music, std::vector<PlayedNote>& notes,
                 std::string& passedOver) {
  int octave = 4, volume = 15, timbre = 0, defaultLength = 4;
  size_t position = 0;
  const auto passOverCommand = [&](char command) {
    if (passedOver.find(command) == std::string::npos) passedOver += command;
    passOver(music, position);
  };
  while (position < music.size()) {
    const char command = music[position++];
    const bool numberFollows =
        position < music.size() && music[position] >= '0' && music[position] <= '9';
    if (!numberFollows && std::string("ovl@tq").find(command) != std::string::npos) {
      passOverCommand(command);
      continue;
    }
    switch (command) {
      case ' ':
      case '\t':
      case '\r':
      case '&':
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
      case 't':
      case 'q':
        readNumber(music, position);
        break;
      case 'r':
        readNumber(music, position);
        break;
      // A length, tie or dots standing alone, copied from a block or after
      // a note, lengthen the note before them and play nothing.
      case '^':
      case '.':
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
        while (position < music.size() && (music[position] == '.' || music[position] == '^' ||
                                           (music[position] >= '0' && music[position] <= '9'))) {
          ++position;
        }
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
        if (position < music.size() && (music[position] == '+' || music[position] == '#'))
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
        passOverCommand(command);
    }
  }
}

}  // namespace

PlayedSong play(const std::string& text) {
  PlayedSong song;
  for (const auto& [channel, stream] : channelStreams(text, song.otherLines)) {
    size_t start = 0;
    std::string trouble;
    const std::string music = writtenOut(stream, start, nullptr, false, trouble);
    if (!trouble.empty()) {
      song.unfollowed[channel] = trouble;
      continue;
    }
    std::string passedOver;
    playChannel(channel, music, song.notes, passedOver);
    if (!passedOver.empty()) song.passedOver[channel] = passedOver;
  }
  return song;
}

std::vector<PlayedNote> withoutEchoes(const std::vector<PlayedNote>& notes,
                                      const std::set<int>& echoLengths) {
  std::vector<PlayedNote> kept;
  for (const PlayedNote& note : notes) {
    if (!echoLengths.count(note.length)) kept.push_back(note);
  }
  return kept;
}

std::string musicDefinitions(int echoLength) {
  const std::string length = std::to_string(echoLength);
  return "@EK1 = { 8 " + length + " v12 v6 @1 @2 }\n" +  //
         "@EK2 = { 8 " + length + " v10 v10 @3 @3 2 }\n" + "@EK3 = { 8 " + length +
         " v12 v5 @1 @2 3 }\n" +  //
         "@EK4 = { 8 " + length + " v9 v4 @2 @2 }\n";
}

namespace {

// The definitions of musicDefinitions, as the plain renderer needs them.
struct MainNotes {
  std::string notevol, timbre, timebre2;
};
const MainNotes kDefinitions[] = {
    {}, {"v12", "@1", "@2"}, {"v10", "@3", "@3"}, {"v12", "@1", "@2"}, {"v9", "@2", "@2"}};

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
      text += definition.notevol +
              (definition.timbre != definition.timebre2 ? definition.timbre : "") + word + "8";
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

}  // namespace

std::string songText(const MusicSong& song, const std::set<size_t>& withoutEchoesOf,
                     std::vector<int64_t>* closingEnds, const std::string& definitions) {
  std::string text = definitions;
  size_t block = 0;
  for (const MusicLine& line : song.lines) {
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

BlockHearing hearBlock(const std::vector<PlayedNote>& heard,
                       const std::vector<PlayedNote>& intended, const PlacedWarnings& warnings,
                       int64_t closingEnd) {
  BlockHearing hearing;
  hearing.sizesDiffer = heard.size() != intended.size();
  for (size_t note = 0; note < heard.size() && note < intended.size(); ++note) {
    hearing.pitchChanged = hearing.pitchChanged || heard[note].pitch != intended[note].pitch;
    hearing.soundChanged = hearing.soundChanged || heard[note].volume != intended[note].volume ||
                           heard[note].timbre != intended[note].timbre;
  }
  for (const Warning& warning : warnings) {
    if (warning.fileOffset != closingEnd) continue;
    hearing.octaveWarning = hearing.octaveWarning || warning.kind == WarningKind::octave;
    hearing.volumeWarning = hearing.volumeWarning || warning.kind == WarningKind::volumeAfterBlock;
  }
  return hearing;
}

}  // namespace quilvane::reference
