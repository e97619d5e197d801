#include "song_generator.h"

#include <array>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quilvane::reference {
namespace {

using namespace std::string_view_literals;

// Texts that end up in definition fields. Most are ordinary; a few are odd on
// purpose (no number, huge numbers, tabs, line ends, "EK" with a digit).
constexpr std::array kLengths = {"8"sv, "4"sv, "16"sv, "8."sv, "2"sv, "32"sv, ""sv, "l8"sv};
constexpr std::array kEchoLengths = {"16"sv,          "8"sv,           "32"sv,          "8."sv,
                                     "16."sv,         "0"sv,           "-3"sv,          "x"sv,
                                     "99999999999"sv, "-99999999999"sv, "2147483647"sv, "-2147483648"sv,
                                     "1073741824"sv,  "+4"sv,          "\t12"sv,        "600"sv,
                                     "2147483648"sv,  "-2147483649"sv, "\v16"sv,        "\f-8"sv,
                                     "18446744073709551617"sv,          "-"sv,           "+-2"sv};
constexpr std::array kNoteVolumes = {"v12"sv, "v15"sv, "v10"sv, "12"sv, "v"sv, "V9"sv, "K1"sv};
constexpr std::array kEchoVolumes = {"v6"sv, "v4"sv, "v5"sv, "v"sv, "3"sv};
constexpr std::array kTimbres = {"@1"sv, "@2"sv, "@3"sv, "@10"sv, "@"sv, "7"sv, "K3"sv};
constexpr std::array kEchoModes = {"1"sv,          "2"sv,          "3"sv,          "2"sv,
                                   "3"sv,          "0"sv,          "x"sv,          "-1"sv,
                                   "4"sv,          "2x"sv,         "+3"sv,         "99999999999"sv,
                                   "-99999999999"sv, "\t2"sv,       "\v3"sv,        "4294967298"sv,
                                   "4294967299"sv, "18446744073709551618"sv, "--2"sv, "+"sv};
constexpr std::array kOddFields = {"EK1"sv,   "EK2x"sv, "xEK3"sv, "|"sv,   "8\t16"sv, "\t"sv,      "EK"sv,
                                   "EK0"sv,   "c"sv,    "v12\r"sv, "\xC3\xA9"sv, "E"sv, "K1"sv,    "@EK1"sv,
                                   "EKOF"sv,  "<"sv,    ">c"sv,   "\n"sv, "=@"sv,    "EK9"sv};

// Number texts written after "@EK" when they do not name a slot that blocks
// will use.
constexpr std::array kOddDefinitionNumbers = {" 3"sv,  "  4"sv, "\t5"sv,         "\n6"sv,         "x"sv,
                                              ""sv,    "128"sv, "-1"sv,          "+7"sv,          "99999999999"sv,
                                              "4294967297"sv,   "007"sv,         "-0"sv,          "200"sv,
                                              "\v7"sv,         "\f8"sv,         "2147483775"sv,  "18446744073709551617"sv,
                                              "+"sv,            "- 1"sv};
constexpr std::array kSlotNumbers = {"1"sv, "2"sv, "3"sv, "4"sv, "5"sv, "9"sv, "10"sv, "12"sv, "127"sv, "0"sv};

// Number texts of block openings that do not come from a definition.
constexpr std::array kOddBlockNumbers = {"1"sv,          "2"sv,          "12"sv,         "1x"sv,
                                         "127"sv,        "128"sv,        "200"sv,        "9"sv,
                                         "99999999999"sv, "0"sv,          "1;"sv,         "3="sv,
                                         "4294967297"sv, "2147483649"sv, "18446744073709551617"sv, "1+2"sv};

// Pieces of block notes that are not plain note letters.
constexpr std::array kOctaveSteps = {"<"sv, ">"sv, "<<"sv, ">>"sv, "< <"sv, "> >"sv, "<<<"sv};
constexpr std::array kAccidentals = {"+"sv, "-"sv, "++"sv, "+-"sv};
constexpr std::array kRestsAndLengths = {"r"sv, "r8"sv, "r4."sv, "8"sv, "16"sv, "l16"sv, "l8"sv, "&"sv, "."sv, "^8"sv};
constexpr std::array kCommands = {"o4"sv,   "o5"sv, "EP1"sv, "EP0"sv, "v10"sv, "@2"sv, "t120"sv, "M"sv,
                                  "Mp1,2"sv, "["sv, "]2"sv,  "[c d]2"sv, "q7"sv, "y10,5"sv};
constexpr std::array kOddNotes = {"C"sv,  "D"sv,  "R"sv, "\t"sv,      std::string_view("\0", 1),
                                  "\xE9"sv, "\xC3\xA9"sv, "\x80"sv, "\xFF"sv, "K2"sv, "E"sv, ";"sv,
                                  "\r"sv, "Ex"sv, "A"sv, "/"sv};
constexpr std::array kNoteSeparators = {" "sv, " "sv, " "sv, " "sv, " "sv, " "sv, ""sv,   ""sv,
                                        ""sv,  "\n"sv, "\r\n"sv, "\t"sv, "  "sv, " \n"sv};

// Text around and between definitions and blocks.
constexpr std::array kCommentTexts = {"; melody"sv, ";;; echo test"sv, "; EK1 c d EKOF in a comment"sv,
                                      "; @EK2 = {8 8 v9 v3}"sv, "/* part A */"sv, "; \xC3\xA9t\xC3\xA9"sv};
constexpr std::array kChannelCommands = {"A t120 o4 l8 "sv, "B o3 @1 v12 "sv, "C "sv, "AB l16 "sv, "#title x"sv};
constexpr std::array kFillers = {"o4 l8 c d e f"sv, "EK0 c d EKOF"sv, "EKOF"sv,       "@ek1 = {8 16}"sv,
                                 "@Ek2 = {4}"sv,   "EK"sv,           "E K1 c"sv,      "EKO"sv,
                                 "K1 "sv,          "r8 r8"sv,        "EK10"sv,        "}"sv,
                                 "{ 8 16 }"sv,     std::string_view("\0\0", 2), "\xFF\xFE"sv, "\t\t"sv};
constexpr std::array kRandomBytes = {'E', 'K', '1', '0', ' ', '\n', '\r', '\t', '\0', '\xFF', '@', '{', '}', 'c', '<', '>'};

class SongWriter {
 public:
  explicit SongWriter(std::uint32_t seed) : engine_(seed) {}

  std::string song() {
    std::string text;
    const std::uint32_t lineEndStyle = below(20);
    lineEnd_ = lineEndStyle < 14 ? "\n" : "\r\n";
    mixedLineEnds_ = lineEndStyle >= 19;
    // A third of the songs are tidy: mostly well-formed definitions and notes,
    // so that long regular renderings are compared too.
    oddPercent_ = chance(33) ? 2 : 14;

    // Definitions mostly at the top; sometimes none at all.
    const std::uint32_t leadingDefinitions = chance(8) ? 0 : 1 + below(3);
    for (std::uint32_t count = 0; count < leadingDefinitions; ++count) {
      text += definition();
    }

    const std::uint32_t pieceCount = 1 + below(7);
    for (std::uint32_t piece = 0; piece < pieceCount; ++piece) {
      const std::uint32_t kind = below(100);
      if (kind < 40) {
        text += blockLine();
      } else if (kind < 52) {
        text += definition();
      } else if (kind < 64) {
        text += comment();
      } else if (kind < 76) {
        text += pick(kFillers);
        text += lineEnd();
      } else if (kind < 84) {
        text += randomBytes();
      } else if (kind < 92) {
        // "EK", "E" and the like directly before a block: with a rendering
        // that begins with "K" or a digit they form a new opening.
        constexpr std::array kBeforeBlock = {"EK"sv, "EK"sv, "E"sv, "EKE"sv, "EEK"sv, "EK1"sv};
        text += pick(kBeforeBlock);
        text += blockLine();
      } else {
        // Several blocks, the first closed by the opening of the next.
        text += block(false);
        text += block(true);
        text += lineEnd();
      }
    }

    // Sometimes the text ends in the middle of something.
    const std::uint32_t ending = below(100);
    if (ending < 4) {
      text += "@EK";
    } else if (ending < 10) {
      const std::string cut = definition();
      text += cut.substr(0, 3 + below(static_cast<std::uint32_t>(cut.size() - 2)));
    } else if (ending < 15) {
      const std::string cut = block(true);
      text += cut.substr(0, 1 + below(static_cast<std::uint32_t>(cut.size())));
    } else if (ending < 18) {
      text += "EK";
    } else if (ending < 21) {
      text += "EK1";
    } else if (ending < 24) {
      text += "EK1 c d";
    }
    return text;
  }

 private:
  std::uint32_t below(std::uint32_t count) { return static_cast<std::uint32_t>(engine_() % count); }
  bool chance(std::uint32_t percent) { return below(100) < percent; }

  template <typename Pool>
  std::string_view pick(const Pool& pool) {
    return pool[below(static_cast<std::uint32_t>(pool.size()))];
  }

  std::string lineEnd() {
    if (mixedLineEnds_) return chance(50) ? "\n" : "\r\n";
    return lineEnd_;
  }

  std::string field(std::size_t index, const std::string& timbre) {
    if (chance(oddPercent_)) return std::string(pick(kOddFields));
    switch (index) {
      case 0: return std::string(pick(kLengths));
      case 1: return std::string(pick(kEchoLengths));
      case 2: return std::string(pick(kNoteVolumes));
      case 3: return std::string(pick(kEchoVolumes));
      case 4: return std::string(pick(kTimbres));
      case 5: return chance(40) ? timbre : std::string(pick(kTimbres));
      case 6: return std::string(pick(kEchoModes));
      default: return "9";  // an eighth field, which nothing reads
    }
  }

  std::string definition() {
    std::string text = "@EK";
    std::string number;
    if (!chance(oddPercent_ * 2)) {
      number = std::string(pick(kSlotNumbers));
      usedSlots_.push_back(number);
    } else {
      number = std::string(pick(kOddDefinitionNumbers));
    }
    text += number;

    const bool spaceAfterNumber = !chance(6);
    const std::uint32_t opening = below(100);
    if (!spaceAfterNumber) {
      text += "={";
    } else if (opening < 70) {
      text += " = {";
    } else if (opening < 80) {
      text += " {";
    } else if (opening < 88) {
      text += " ={ ";
    } else if (opening < 94) {
      text += " =\t{";
    } else {
      text += " = ";  // no "{": the search runs on to a later one
    }

    // Usually six or seven fields; sometimes fewer, sometimes an eighth.
    const std::uint32_t fieldShape = below(100);
    const std::size_t fieldCount = fieldShape < 40 ? 7 : fieldShape < 75 ? 6 : fieldShape < 92 ? below(6) : 8;
    std::string timbre;
    for (std::size_t index = 0; index < fieldCount; ++index) {
      const std::string value = field(index, timbre);
      if (index == 4) timbre = value;
      text += value;
      if (index + 1 < fieldCount) {
        const std::uint32_t separator = below(100);
        text += separator < 85 ? " " : separator < 93 ? "  " : separator < 97 ? " | " : "\t";
      }
    }

    const std::uint32_t closing = below(100);
    if (closing < 70) {
      text += " }";
    } else if (closing < 82) {
      text += "}";
    } else if (closing < 88) {
      text += " } ; rest of the line";
    } else {
      // no "}": the fields run on over the line end
    }
    text += lineEnd();
    return text;
  }

  std::string blockNumber() {
    if (!usedSlots_.empty() && chance(80)) return usedSlots_[below(static_cast<std::uint32_t>(usedSlots_.size()))];
    return std::string(pick(kOddBlockNumbers));
  }

  std::string notes() {
    std::string text;
    const std::uint32_t itemCount = below(13);
    for (std::uint32_t item = 0; item < itemCount; ++item) {
      const std::uint32_t kind = below(100);
      if (below(100) < oddPercent_) {
        text += pick(kOddNotes);
      } else if (kind < 50) {
        text += static_cast<char>('a' + below(7));
        if (chance(25)) text += pick(kAccidentals);
      } else if (kind < 70) {
        text += pick(kOctaveSteps);
      } else if (kind < 85) {
        text += pick(kRestsAndLengths);
      } else {
        text += pick(kCommands);
      }
      text += pick(kNoteSeparators);
    }
    return text;
  }

  // One block. When `closedByNextOpening` is false the block has no closing
  // keyword of its own: the opening of whatever follows ends it.
  std::string block(bool closedByNextOpening) {
    std::string text = "EK" + blockNumber();
    const std::uint32_t headerEnd = below(100);
    text += headerEnd < 85 ? " " : headerEnd < 90 ? "  " : headerEnd < 95 ? "\nc " : "\t ";
    text += notes();
    if (!closedByNextOpening) return text;
    const std::uint32_t closing = below(100);
    if (closing < 78) {
      text += "EKOF";
    } else if (closing < 83) {
      text += "EK";
    } else if (closing < 87) {
      text += "EK0";
    } else if (closing < 90) {
      text += "EKO";
    } else if (closing < 93) {
      text += "EKOFx";
    }  // else: no closing keyword at all
    return text;
  }

  std::string blockLine() {
    std::string text;
    if (chance(40)) text += pick(kChannelCommands);
    text += block(true);
    if (chance(25)) {
      text += " ";
      text += block(true);
    }
    if (chance(20)) text += " r8";
    text += lineEnd();
    return text;
  }

  std::string comment() {
    std::string text(pick(kCommentTexts));
    if (chance(25)) {
      text += " ";
      text += block(true);
    }
    text += lineEnd();
    return text;
  }

  std::string randomBytes() {
    std::string text;
    const std::uint32_t count = 2 + below(9);
    for (std::uint32_t index = 0; index < count; ++index) {
      text += kRandomBytes[below(static_cast<std::uint32_t>(kRandomBytes.size()))];
    }
    return text;
  }

  std::mt19937 engine_;
  std::string lineEnd_ = "\n";
  bool mixedLineEnds_ = false;
  std::uint32_t oddPercent_ = 14;  // how often a field, a note or a number is an odd one
  std::vector<std::string> usedSlots_;
};

}  // namespace

std::string generateSong(std::uint32_t seed) { return SongWriter(seed).song(); }

namespace {

// A small generator of its own (splitmix64) for the large songs, so that they
// are the same on every machine and with every standard library.
class LargeSongRandom {
 public:
  explicit LargeSongRandom(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t mixed = (state_ += 0x9E3779B97F4A7C15ULL);
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ULL;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBULL;
    return mixed ^ (mixed >> 31);
  }
  // A whole number from `low` to `high`, both included.
  int between(int low, int high) {
    return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1));
  }
  bool percent(int chance) { return between(0, 99) < chance; }
  template <typename Item, std::size_t count>
  const Item& pick(const std::array<Item, count>& items) {
    return items[static_cast<std::size_t>(between(0, static_cast<int>(count) - 1))];
  }

 private:
  std::uint64_t state_;
};

constexpr std::array<char, 7> kLargeSongNoteLetters = {'a', 'b', 'c', 'd', 'e', 'f', 'g'};
constexpr std::array<const char*, 5> kLargeSongLengths = {"4", "8", "16", "8.", "2"};

// Definitions 1 to 6, the three echo styles twice, with equal and with
// different timbres.
constexpr const char* kLargeSongHeader =
    "; a generated song\n"
    "#TITLE Generated\n"
    "\n"
    "@EK1 = { 8 16 v12 v6 @1 @2 }\n"
    "@EK2 = { 8 16 v12 v6 @1 @2 2 }\n"
    "@EK3 = { 8 16 v12 v6 @3 @3 3 }\n"
    "@EK4 = { 16 32 v13 v7 @1 @1 1 }\n"
    "@EK5 = { 4 8. v11 v5 @4 @5 2 }\n"
    "@EK6 = { 8 8 v14 v8 @2 @6 3 }\n"
    "\n";
constexpr int kLargeSongDefinitionCount = 6;

void appendLargeSongNote(std::string& song, LargeSongRandom& random) {
  song += random.pick(kLargeSongNoteLetters);
  if (random.percent(15)) song += random.percent(50) ? '+' : '-';
}

// The notes of one block: octave steps, rests and lengths among them, mostly
// separated by spaces, sometimes run together.
void appendLargeSongBlockNotes(std::string& song, LargeSongRandom& random, int noteCount) {
  int octaveOffset = 0;
  for (int note = 0; note < noteCount; ++note) {
    if (note > 0 && random.percent(85)) song += ' ';
    if (random.percent(8)) song += "r ";
    if (random.percent(3)) song += "l16 ";
    if (random.percent(14)) {
      const bool down = octaveOffset > 0 || (octaveOffset == 0 && random.percent(50));
      song += down ? '<' : '>';
      octaveOffset += down ? -1 : 1;
      if (random.percent(50)) song += ' ';
    }
    appendLargeSongNote(song, random);
    if (random.percent(8)) song += random.pick(kLargeSongLengths);
  }
}

// A few notes of plain MML outside any block.
void appendLargeSongPlainNotes(std::string& song, LargeSongRandom& random, int noteCount) {
  for (int note = 0; note < noteCount; ++note) {
    if (random.percent(10)) {
      song += 'r';
    } else {
      appendLargeSongNote(song, random);
    }
    if (random.percent(25)) song += random.pick(kLargeSongLengths);
    song += ' ';
  }
}

// One line of channel commands with one to three echo blocks.
void appendLargeSongChannelLine(std::string& song, LargeSongRandom& random) {
  constexpr std::array<char, 6> kChannels = {'A', 'B', 'C', 'D', 'E', 'F'};
  song += random.pick(kChannels);
  song += " t150 o";
  song += static_cast<char>('0' + random.between(3, 5));
  song += " l8 v";
  song += std::to_string(random.between(10, 14));
  song += ' ';
  const int blockCount = random.between(1, 3);
  for (int block = 0; block < blockCount; ++block) {
    appendLargeSongPlainNotes(song, random, random.between(0, 4));
    song += "EK";
    song += static_cast<char>('0' + random.between(1, kLargeSongDefinitionCount));
    song += ' ';
    appendLargeSongBlockNotes(song, random, random.between(4, 24));
    song += " EKOF ";
  }
  appendLargeSongPlainNotes(song, random, random.between(0, 3));
  song += '\n';
}

// A field of `bytes` bytes made by repeating `unit` after `start`.
std::string wideField(const std::string& start, const std::string& unit, std::size_t bytes) {
  std::string field = start;
  while (field.size() + unit.size() <= bytes) field += unit;
  field.resize(bytes, unit.back());
  return field;
}

}  // namespace

std::string generateLargeSong(std::int64_t targetBytes, std::uint64_t seed) {
  LargeSongRandom random(seed);
  std::string song;
  song.reserve(static_cast<std::size_t>(targetBytes) + 1024);
  song += kLargeSongHeader;
  while (static_cast<std::int64_t>(song.size()) < targetBytes) appendLargeSongChannelLine(song, random);
  return song;
}

std::string generateOneLongBlock(std::int64_t noteBytes) {
  LargeSongRandom random(20240612);
  std::string song = "@EK1 = { 8 16 v12 v6 @1 @2 }\nA t150 o4 l8 v12 EK1 ";
  const std::size_t end = song.size() + static_cast<std::size_t>(noteBytes);
  song.reserve(end + 16);
  int octaveOffset = 0;
  while (song.size() < end) {
    if (random.percent(10)) {
      const bool down = octaveOffset > 0 || (octaveOffset == 0 && random.percent(50));
      song += down ? "< " : "> ";
      octaveOffset += down ? -1 : 1;
    }
    appendLargeSongNote(song, random);
    song += ' ';
  }
  song += "EKOF\n";
  return song;
}

std::string generateEmptyBlocks(int blockCount) {
  std::string song = "@EK1 = { 8 16 v12 v6 @1 @1 }\n";
  song.reserve(song.size() + static_cast<std::size_t>(blockCount) * 9 + 16);
  for (int block = 0; block < blockCount; ++block) {
    song += "EK1 EKOF";
    song += (block % 10 == 9) ? '\n' : ' ';
  }
  return song;
}

std::string generateWideFieldBlocks(int blockCount, std::size_t fieldBytes) {
  std::string song = "@EK1 = { ";
  song += wideField("8", "^8", fieldBytes) + ' ';
  song += wideField("16", "^16", fieldBytes) + ' ';
  song += wideField("v12", "v12", fieldBytes) + ' ';
  song += wideField("v6", "v6", fieldBytes) + ' ';
  song += wideField("@1", "@1", fieldBytes) + ' ';
  song += wideField("@2", "@2", fieldBytes) + " }\n";
  for (int block = 0; block < blockCount; ++block) {
    song += "A EK1 c > e EKOF";
    song += (block % 10 == 9) ? '\n' : ' ';
  }
  return song;
}

std::string generateChainedBlocks(int openingCount) {
  std::string song = "@EK1 = { 8 16 v12 v6 @1 @2 }\nA ";
  song.reserve(song.size() + static_cast<std::size_t>(openingCount) * 8 + 16);
  for (int opening = 0; opening < openingCount; ++opening) song += "EK1 c d ";
  song += "EKOF\n";
  return song;
}

std::string generateRepeatedChannelLetters(std::int64_t letters) {
  const std::size_t count = static_cast<std::size_t>(letters);
  return "@EK1 = { 8 16 v12 v6 @1 @2 }\n" + std::string(count, 'A') + " o4 EK1 c > d EKOF " +
         std::string(count, 'c') + "\n";
}

std::string generateLoopedSong(std::int64_t targetBytes) {
  std::string song = "@EK1 = { 8 16 v12 v6 @1 @2 }\n";
  static const char* const kLines[] = {
      "A [ c4 EK1 c > d EKOF e4 | r4 ]2 f4\n",
      "B /: [ EK1 e d c EKOF ]3 g4 / o4 :/2 a4\n",
      "AC [ r4 [ EK1 c < c EKOF r4 : v10 ]2 e4 ]2\n",
  };
  for (std::size_t line = 0; static_cast<std::int64_t>(song.size()) < targetBytes; ++line) {
    song += kLines[line % 3];
  }
  return song;
}

namespace {

// Draws from std::mt19937's raw output only, as the other songs do.
class MusicRandom {
 public:
  explicit MusicRandom(std::uint32_t seed) : engine_(seed) {}
  int below(int count) { return static_cast<int>(engine_() % static_cast<std::uint32_t>(count)); }
  bool chance(int percent) { return below(100) < percent; }

  std::string note() {
    static const char* const kNotes[] = {"c", "d", "e", "f", "g", "a", "b", "c+", "f+", "b-"};
    return kNotes[below(10)];
  }

  // MML outside blocks; never begins with a step.
  std::string outside() {
    std::string text = " ";
    const int count = below(5);
    for (int index = 0; index < count; ++index) {
      switch (below(9)) {
        case 0: text += "o" + std::to_string(2 + below(4)) + " "; break;
        case 1: text += "v" + std::to_string(4 + below(12)) + " "; break;
        case 2: text += "@" + std::to_string(below(4)) + " "; break;
        case 3: text += "r4 "; break;
        case 4: text += std::string(index == 0 ? "r4 " : "") + (chance(50) ? "< " : "> "); break;
        default: text += note() + "4 "; break;
      }
    }
    return text;
  }

  // Loop commands between the pieces of a line: openings ("[" or "/:"),
  // breaks ("|", ":" or "/") and closings with a count of 1 to 3, in
  // `open`, the loops open so far on the line; `closeAll` closes them all.
  std::string loopCommands(std::vector<bool>& open, std::vector<bool>& broken, bool closeAll) {
    std::string text;
    const int count = closeAll ? static_cast<int>(open.size()) : below(3);
    for (int index = 0; index < count; ++index) {
      const int choice = closeAll ? 2 : below(4);
      if (choice == 0 && open.size() < 3) {
        open.push_back(chance(30));
        broken.push_back(false);
        text += open.back() ? " /: " : " [ ";
      } else if (choice == 1 && !open.empty() && !broken.back()) {
        broken.back() = true;
        static const char* const kBreaks[] = {" | ", " : ", " / "};
        text += open.back() ? " / " : kBreaks[below(3)];
      } else if (choice == 2 && !open.empty()) {
        text += (open.back() ? " :/" : " ]") + std::to_string(1 + below(3)) + " ";
        open.pop_back();
        broken.pop_back();
      }
    }
    return text;
  }

  // One to three steps, of one kind or both, spaces between some.
  std::string stepsAfterClosing() {
    std::string text = chance(50) ? " " : "";
    const int count = 1 + below(3);
    const char kind = chance(50) ? '>' : '<';
    for (int index = 0; index < count; ++index) {
      text += chance(20) ? (kind == '>' ? '<' : '>') : kind;
      if (chance(30)) text += ' ';
    }
    return text;
  }

  std::string blockNotes() {
    std::string text;
    const int count = below(6);
    for (int index = 0; index < count; ++index) {
      switch (below(11)) {
        case 0: text += "> "; break;
        case 1: text += "< "; break;
        case 2: text += ">> "; break;
        case 3: text += "v" + std::to_string(3 + below(10)) + " "; break;
        case 4: text += "@" + std::to_string(below(4)) + " "; break;
        case 5:
          text += chance(50) ? "8 " : ". ";
          break;  // a habit: a length or dot standing alone
        case 6: text += "r "; break;
        default: text += note() + " "; break;
      }
    }
    return text;
  }

 private:
  std::mt19937 engine_;
};

}  // namespace

MusicSong generateMusicSong(std::uint32_t seed) {
  MusicRandom random(seed);
  static const char* const kChannels[] = {"A", "B", "C", "AB", "BC", "AA", "BAB"};
  MusicSong song;
  const int lineCount = 2 + random.below(7);
  // The loops open at a line's end: "/:" or "[", and broken; the next line
  // of music plays on the same channels and closes them.
  std::vector<bool> loops, broken;
  std::string channelsOfOpenLoops;
  for (int line = 0; line < lineCount; ++line) {
    MusicLine music;
    if (random.chance(10) && (loops.empty() || line + 1 < lineCount)) {
      music.pieces.push_back(MusicPiece{false, 0, random.chance(50) ? "#TITLE c d e" : "; c d e"});
      song.lines.push_back(music);
      continue;
    }
    music.channels = loops.empty() ? kChannels[random.below(7)] : channelsOfOpenLoops;
    const bool withLoops = !loops.empty() || random.chance(50);
    // Loops close on the line, or some stay open for the next one.
    const bool closeAll = line + 1 == lineCount || random.chance(70);
    const auto outside = [&](bool last) {
      std::string text = withLoops ? random.loopCommands(loops, broken, false) : "";
      text += random.outside();
      if (withLoops) text += random.loopCommands(loops, broken, last && closeAll);
      return text;
    };
    const int blocks = random.below(3);
    music.pieces.push_back(MusicPiece{false, 0, outside(blocks == 0)});
    for (int block = 0; block < blocks; ++block) {
      music.pieces.push_back(MusicPiece{true, 1 + random.below(4), random.blockNotes()});
      // Now and then steps right after the closing: some make up for the
      // echo's octave, the rest are music.
      std::string after = random.chance(25) ? random.stepsAfterClosing() : "";
      after += outside(block + 1 == blocks);
      music.pieces.push_back(MusicPiece{false, 0, after});
    }
    channelsOfOpenLoops = music.channels;
    song.lines.push_back(music);
  }
  return song;
}

}  // namespace quilvane::reference
