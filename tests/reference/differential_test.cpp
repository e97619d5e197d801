// The reference model checked on its own against hand-worked songs, then the
// product compared with the model byte for byte on thousands of generated songs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/song_expansion.h"
#include "reference/reference_model.h"
#include "support/text_dump.h"
#include "reference/song_generator.h"

namespace quilvane::reference {
namespace {

using namespace std::string_literals;

// Ties three layers together: literal tables pin down what the model returns, counting tests show
// that the generator repeats itself and reaches the listed shapes, and only then is expandSong
// held against expandSongReference. That order helps in reading a failure, since a comparison
// alone shows that the two sides differ, not which one is wrong. songCases() feeds both the
// model's own test and a product comparison. Most comparisons go through compare(), whose report
// is empty on agreement; the hand-over test compares for itself, because there the product's text
// is split between a sink and the result. The tests share only constant tables and strings, so
// they can run in any order.
std::string escaped(std::string_view text) { return quilvane::testing::visible(text); }

// ---------------------------------------------------------------------------
// The model on its own: the definition phase

struct DefinitionCase {
  const char* name;
  std::string input;
  // Used directly as an index into the model's table, so it must name an existing slot. Where an
  // input's last number is out of range, this is the slot a wrong conversion would hit: 4294967297
  // is 2^32 + 1 and would wrap to 1, so that case checks that slot 1 still holds "4".
  int slot;
  // Fields that must stay empty are written out as "" and compared too. That is how the case of a
  // later definition shows that the whole slot is replaced: after seven fields and then "{ 4 }",
  // six empty texts are expected, not leftovers of the first definition.
  ReferenceDefinition fields;
};

const std::vector<DefinitionCase>& definitionCases() {
  // Fields end at spaces, not at line ends. In "@EK1 = { 8 16 v12 v6\nEK1 c d e EKOF" the fourth
  // field is therefore "v6\nEK1", then c, d and e fill the slot up to seven, and EKOF is dropped
  // as an eighth. The number text also runs to a space: "@EK5={8 16 v12 v6}" reads "5={8" as 5,
  // has passed its own brace by then, and takes the fields from the brace on the next line.
  static const std::vector<DefinitionCase> cases = {
      {"all seven fields", "@EK1 = { 8 16 v12 v6 @3 @4 2 }", 1, {"8", "16", "v12", "v6", "@3", "@4", "2"}},
      {"four fields, no spaces inside the braces", "@EK2 = {8 16 v12 v6}", 2, {"8", "16", "v12", "v6", "", "", ""}},
      {"one space after the keyword", "@EK 3 = { 4 8 v15 v5 }", 3, {"4", "8", "v15", "v5", "", "", ""}},
      {"two spaces after the keyword name slot 0", "@EK  4 = { 4 8 v15 v5 }", 0, {"4", "8", "v15", "v5", "", "", ""}},
      {"highest slot", "@EK127 = {8 8 v10 v4 @1 @1}", 127, {"8", "8", "v10", "v4", "@1", "@1", ""}},
      {"an eighth field is ignored", "@EK5 = { 8 16 v12 v6 @3 @4 2 9 }", 5, {"8", "16", "v12", "v6", "@3", "@4", "2"}},
      {"two spaces are one separator", "@EK1 = { 8  16 }", 1, {"8", "16", "", "", "", "", ""}},
      {"number without digits", "@EKx = {8 16 v12 v6}", 0, {"8", "16", "v12", "v6", "", "", ""}},
      {"number text of a space and an equals sign", "@EK = {8 16 v12 v6}", 0, {"8", "16", "v12", "v6", "", "", ""}},
      {"a tab is no separator", "@EK6 = { 8\t16 v12 }", 6, {"8\t16", "v12", "", "", "", "", ""}},
      {"a bar is no separator", "@EK1 = {8 | 16 | v12}", 1, {"8", "|", "16", "|", "v12", "", ""}},
      {"no space after the number takes a later brace",
       "@EK5={8 16 v12 v6}\n@EK6 = { 4 8 v10 v5 }", 5, {"4", "8", "v10", "v5", "", "", ""}},
      {"no closing brace runs over the line end",
       "@EK1 = { 8 16 v12 v6\nEK1 c d e EKOF", 1, {"8", "16", "v12", "v6\nEK1", "c", "d", "e"}},
      {"a later definition of the same slot wins",
       "@EK1 = { 8 16 v12 v6 @3 @4 2 }\n@EK1 = { 4 }", 1, {"4", "", "", "", "", "", ""}},
      {"a definition inside a comment counts", "; @EK2 = {8 8 v9 v3}", 2, {"8", "8", "v9", "v3", "", "", ""}},
      {"the text ends inside the fields", "@EK1 = { 8 16 v1", 1, {"8", "16", "v1", "", "", "", ""}},
      {"the text ends before the brace leaves the slot",
       "@EK1 = {8 16}\n@EK1 = ", 1, {"8", "16", "", "", "", "", ""}},
      {"the text ends in the number leaves the slot", "@EK1 = {8 16}\n@EK1", 1, {"8", "16", "", "", "", "", ""}},
      {"number 128 changes no slot", "@EK0 = {4}\n@EK128 = {8}", 0, {"4", "", "", "", "", "", ""}},
      {"a number past 32 bits saturates and changes no slot",
       "@EK1 = {4}\n@EK4294967297 = {8}", 1, {"4", "", "", "", "", "", ""}},
      {"a negative number changes no slot", "@EK0 = {4}\n@EK-1 = {8}", 0, {"4", "", "", "", "", "", ""}},
  };
  return cases;
}

TEST(ReferenceModelDefinitions, FillsTheSlotAsWorkedOut) {
  for (const DefinitionCase& definitionCase : definitionCases()) {
    SCOPED_TRACE(definitionCase.name);
    const ReferenceDefinitions result = readDefinitionsReference(definitionCase.input);
    EXPECT_TRUE(result.foundDefinition);
    const ReferenceDefinition& slot = result.table[static_cast<std::size_t>(definitionCase.slot)];
    // Runs over the whole slot rather than over the fields an input mentions, so a field filled by
    // mistake fails as surely as a missing one.
    for (std::size_t field = 0; field < slot.size(); ++field) {
      EXPECT_EQ(escaped(slot[field]), escaped(definitionCase.fields[field])) << "field " << field;
    }
  }
}

TEST(ReferenceModelDefinitions, TurnsEveryKeywordIntoAComment) {
  // One input holds the keyword in a comment, at a line start and as the last three bytes of the
  // text, where no number can follow; all three are replaced. The lower-case and mixed-case
  // spellings stay, which fixes the match as case-sensitive.
  const ReferenceDefinitions result =
      readDefinitionsReference("; @EK2 = {8 8 v9 v3}\n@EK1 = { 8 16 v12 v6 @3 @4 2 }\n@ek3 @Ek4 @EK");
  EXPECT_TRUE(result.foundDefinition);
  EXPECT_EQ(result.text, "; ;;;2 = {8 8 v9 v3}\n;;;1 = { 8 16 v12 v6 @3 @4 2 }\n@ek3 @Ek4 ;;;");

  // The other side of the flag: without an upper-case "@EK" the text comes back byte for byte. The
  // block in it stays as well, since this phase only reads definitions and expands nothing.
  const ReferenceDefinitions none = readDefinitionsReference("@ek1 = {8 16}\nEK1 c EKOF\n");
  EXPECT_FALSE(none.foundDefinition);
  EXPECT_EQ(none.text, "@ek1 = {8 16}\nEK1 c EKOF\n");
}

// ---------------------------------------------------------------------------
// The model on its own: whole songs

// Definitions of the worked examples: main 8 v12 @1, echo 16 v6 @2.
const std::string kModeOne = "@EK1 = { 8 16 v12 v6 @1 @2 1 }\n";
// Mode 2 splits the echo into two notes by doubling its length number, 16 to 32. The first repeats
// the note before, the second the current note, so d after c gives "v12@1d8v6@2c32d32". The first
// note of a block has none before it and is used twice: "c32c32".
const std::string kModeTwo = "@EK1 = { 8 16 v12 v6 @1 @2 2 }\n";
// Mode 3 echoes the current note itself one octave lower, with the steps around it: d gives
// "v12@1d8@2v6<d16>". The echo's timbre comes before its volume here, the reverse of modes 1 and
// 2, so expected texts cannot be copied between modes.
const std::string kModeThree = "@EK1 = { 8 16 v12 v6 @1 @2 3 }\n";
// With equal main and echo timbres the timbre is written once at the start of the block and left
// out at each note: "c d" gives "@1v12c8v6c16v12d8v6c16". Two empty timbre fields count as equal
// in the same way and write nothing.
const std::string kSameTimbreModeOne = "@EK1 = { 8 16 v12 v6 @1 @1 1 }\n";
const std::string kSameTimbreModeTwo = "@EK1 = { 8 16 v12 v6 @1 @1 2 }\n";
const std::string kSameTimbreModeThree = "@EK1 = { 8 16 v12 v6 @1 @1 3 }\n";

// The text the definition phase leaves of definition lines: every "@EK" turned into ";;;".
std::string commented(std::string definitionLines) {
  // Each search starts again at the front, which still ends: ";;;" shares no byte with "@EK", so a
  // replacement removes one occurrence and cannot create another.
  for (std::size_t found = definitionLines.find("@EK"); found != std::string::npos;
       found = definitionLines.find("@EK")) {
    // Three bytes replace three, so the rest of the line keeps its position and the total length
    // does not change.
    definitionLines.replace(found, 3, ";;;");
  }
  return definitionLines;
}

// The input is `definitions` followed by `body`; the expected text is commented(definitions)
// followed by `expandedBody`. Only lines whose sole change is the keyword belong in `definitions`.
// A definition line that contains a block opening, or stands after a block, goes into `body`.
struct SongCase {
  const char* name;
  std::string definitions;  // expected back with "@EK" turned into ";;;"
  // May hold "@EK" itself. Its expected text must then spell out the ";;;" by hand, because
  // commented() is applied to `definitions` alone.
  std::string body;
  // Spaces count here. A token that is not a note is copied with a space on either side, so "r
  // l16" between notes becomes " r  l16 " with two spaces in the middle.
  std::string expandedBody;
};

// How to work out a new case, on "c d > e r f" in mode 1: c has no note before it and echoes
// itself, d echoes c. The step up is written before e, and its echo d lies an octave lower, so "<"
// precedes "v6@2d16". The rendering is now at d's level, hence the ">" before f after the rest.
// The echo of f is e, at the same level, and needs no step.
const std::vector<SongCase>& songCases() {
  // Built on the first call, when a test is running, so the namespace-level strings it joins
  // already exist. The huge numbers show where values are held: 99999999999 stops at 2147483647
  // and doubles to 4294967294 without wrapping, while echo mode 4294967298, which is 2^32 + 2,
  // must not turn into mode 2.
  static const std::vector<SongCase> cases = {
      // The road of one file.
      {"two-line song", "@EK1 = { 8 16 v12 v6 @1 @2 }\n", "EK1 c d > e EKOF\n",
       "v12@1c8v6@2c16v12@1d8v6@2c16>v12@1e8<v6@2d16\n"},
      // Rendering, first worked example, three modes and equal timbres.
      {"notes, steps and a rest in mode 1", kModeOne, "EK1 c d > e r f EKOF",
       "v12@1c8v6@2c16v12@1d8v6@2c16>v12@1e8<v6@2d16 r >v12@1f8v6@2e16"},
      {"notes, steps and a rest in mode 2", kModeTwo, "EK1 c d > e r f EKOF",
       "v12@1c8v6@2c32c32v12@1d8v6@2c32d32>v12@1e8<v6@2d32>e32< r >v12@1f8v6@2e32f32"},
      {"notes, steps and a rest in mode 3", kModeThree, "EK1 c d > e r f EKOF",
       "v12@1c8@2v6<c16>v12@1d8@2v6<d16>>v12@1e8@2v6<e16> r v12@1f8@2v6<f16>"},
      {"equal timbres in mode 1", kSameTimbreModeOne, "EK1 c d > e r f EKOF",
       "@1v12c8v6c16v12d8v6c16>v12e8<v6d16 r >v12f8v6e16"},
      {"equal timbres in mode 2", kSameTimbreModeTwo, "EK1 c d > e r f EKOF",
       "@1v12c8v6c32c32v12d8v6c32d32>v12e8<v6d32>e32< r >v12f8v6e32f32"},
      {"equal timbres in mode 3", kSameTimbreModeThree, "EK1 c d > e r f EKOF",
       "@1v12c8v6<c16>v12d8v6<d16>>v12e8v6<e16> r v12f8v6<f16>"},
      // An echo above its main note.
      {"echo above the note in mode 1", kModeOne, "EK1 c < d e EKOF",
       "v12@1c8v6@2c16<v12@1d8>v6@2c16<v12@1e8v6@2d16"},
      {"echo above the note in mode 2", kModeTwo, "EK1 c < d e EKOF",
       "v12@1c8v6@2c32c32<v12@1d8>v6@2c32<d32><v12@1e8v6@2d32e32"},
      {"echo above the note in mode 3", kModeThree, "EK1 c < d e EKOF",
       "v12@1c8@2v6<c16><v12@1d8@2v6<d16>v12@1e8@2v6<e16>"},
      // Two octave steps.
      {"two steps in mode 2", kModeTwo, "EK1 c > > d EKOF", "v12@1c8v6@2c32c32>>v12@1d8<<v6@2c32>>d32<<"},
      {"two steps in mode 3", kModeThree, "EK1 c > > d EKOF", "v12@1c8@2v6<c16>>>v12@1d8@2v6<d16>"},
      // A leading non-note token and accidentals.
      {"leading rest and accidentals", kModeOne, "EK1 r c+ d- EKOF", " r v12@1c+8v6@2c+16v12@1d-8v6@2c+16"},
      {"first note below level 8", kModeOne, "EK1 < c EKOF", "<v12@1c8v6@2c16"},
      {"two non-note entries in a row", kModeOne, "EK1 c r l16 d EKOF", "v12@1c8v6@2c16 r  l16 v12@1d8v6@2c16"},
      {"steps after the last note change nothing", kModeOne, "EK1 c d > EKOF", "v12@1c8v6@2c16v12@1d8v6@2c16"},
      {"echo mode 0 renders as mode 1", "@EK1 = { 8 16 v12 v6 @1 @2 0 }\n", "EK1 c d EKOF",
       "v12@1c8v6@2c16v12@1d8v6@2c16"},
      {"dotted echo length in mode 2", "@EK1 = { 8 8. v12 v6 @1 @2 2 }\n", "EK1 c EKOF", "v12@1c8v6@2c16c16"},
      {"dotted echo length in mode 3", "@EK1 = { 8 8. v12 v6 @1 @2 3 }\n", "EK1 c EKOF", "v12@1c8@2v6<c8.>"},
      {"echo length without a number in mode 2", "@EK1 = { 8 x v12 v6 @1 @2 2 }\n", "EK1 c EKOF",
       "v12@1c8v6@2c0c0"},
      // The splice.
      {"block between lines", kModeOne, "o4 l8\nEK1 c d EKOF\nr\n", "o4 l8\nv12@1c8v6@2c16v12@1d8v6@2c16\nr\n"},
      {"block between lines, equal timbres", kSameTimbreModeOne, "o4 l8\nEK1 c d EKOF\nr\n",
       "o4 l8\n@1v12c8v6c16v12d8v6c16\nr\n"},
      {"two blocks with two definitions", kModeOne + "@EK2 = { 4 8 v15 v10 @3 @4 3 }\n",
       "EK1 c d EKOF\nEK2 e EKOF\n", "v12@1c8v6@2c16v12@1d8v6@2c16\nv15@3e4@4v10<e8>\n"},
      {"block closed by the next opening", kModeOne, "EK1 c d EK2 e f EKOF",
       "v12@1c8v6@2c16v12@1d8v6@2c16e f EKOF"},
      {"closing keyword at the very end", kModeOne, "EK1 c EK", "v12@1c8v6@2c16"},
      {"a definition after its block", "", "EK1 c d e EKOF\n@EK1 = {8 16 v12 v6}\n",
       "v12c8v6c16v12d8v6c16v12e8v6d16\n;;;1 = {8 16 v12 v6}\n"},
      // Headers and tokens.
      {"EK0 opens no block", kModeOne, "EK0 c d EKOF\n", "EK0 c d EKOF\n"},
      {"line feed inside the number text", kModeOne, "EK1\nc d EKOF", "v12@1d8v6@2d16"},
      {"commands, lengths and a loop", kModeOne, "EK1 [c8 EP1 o4]2 EKOF",
       " [ v12@1c8v6@2c16 8  EP1  o4  ]2 "},
      {"carriage return line end inside a block", kModeOne, "EK1 c\r\nd EKOF",
       "v12@1c8v6@2c16 \r\n v12@1d8v6@2c16"},
      // Tokens seen through slot 9, which no definition fills: every field
      // is empty, so a note and its echo render as their bare texts.
      {"commands, lengths, steps and an accidental", kModeOne, "EK9 o4 c8 d8 > e r < f+ EKOF",
       " o4 cc 8 dc 8 >e<d r f+>e"},
      {"steps stand between tokens", kModeOne, "EK9 c <d >>e- r \nf+ EKOF", "cc<d>c>e-<<d r >>f+e-"},
      {"a line feed after a rest belongs to it", kModeOne, "EK9 c <d >>e- r\nf+ EKOF", "cc<d>c>e-<<d r\n >>f+e-"},
      {"a K without an E and a tab are ordinary bytes", kModeOne, "EK9 K2 c\td EKOF", " K2 cc \t dc"},
      {"two signs after a note keep the first", kModeOne, "EK9 d++ C EKOF", "d+d+ C "},
      // Numbers out of range, blocks that cannot be completed, blocks without
      // notes, and openings written by an expansion.
      {"number above 127 uses the empty definition", kModeOne, "EK200 c d EKOF", "ccdc"},
      {"number past 32 bits uses the empty definition", kModeOne, "EK4294967297 c EKOF", "cc"},
      {"echo mode past 32 bits renders as mode 1", "@EK1 = { 8 16 v12 v6 @1 @2 4294967298 }\n", "EK1 c EKOF",
       "v12@1c8v6@2c16"},
      {"doubled huge echo length is written in full", "@EK1 = { 8 99999999999 v12 v6 @1 @2 2 }\n", "EK1 c EKOF",
       "v12@1c8v6@2c4294967294c4294967294"},
      {"doubled huge negative echo length", "@EK1 = { 8 -99999999999 v12 v6 @1 @2 2 }\n", "EK1 c EKOF",
       "v12@1c8v6@2c-4294967296c-4294967296"},
      {"block without a closing stays", kModeOne, "EK1 c d\nE", "EK1 c d\nE"},
      {"header without a space stays", kModeOne, "EK2 c EKOF EK1", "cc EK1"},
      {"block with no closing after it stays", kModeOne, "x EK1 c d", "x EK1 c d"},
      {"block without notes", kModeOne, "EK1 r l8 EKOF", " r  l8 "},
      {"empty block with equal timbres leaves the timbre", kSameTimbreModeOne, "EK1 < > EKOF!", "@1!"},
      {"opening inside a definition line is a block", "", "@EK1 = {8 16 EK1 v6 @1 @2}\nEK1 c EKOF",
       ";;;1 = {8 16  v6  @1  @2}\n c EKOF"},
      {"opening written by a field is not expanded", "", "EK1 c EKOF\n@EK1 = {8 16 v12 v6 @1 EK2}",
       "v12@1c8v6EK2c16\n;;;1 = {8 16 v12 v6 @1 EK2}"},
      {"definition without a brace feeds the next line",
       "@EK1 = { 8 16 v12 v6\n", "EK1 c d e EKOF\n",
       "v12cc8v6\nEK1dc16v12cd8v6\nEK1dc16v12ce8v6\nEK1dd16\n"},
      {"own keyword before a rendering that starts with a digit",
       "@EK1 = {8 16 12 v6 @1 @2}\n", "EKEK1 c EKOF r EKOF\n", " r \n"},
      {"own E before a rendering that starts with K and a digit",
       "@EK1 = {8 16 K1 v6 @1 @2}\n", "EEK1 c EKOF r EKOF\n", " r \n"},
      {"own E and K before an equal timbre that starts with a digit",
       "@EK1 = {8 16 v12 v6 2 2}\n", "EKEK1 c EKOF r EKOF\n", " r \n"},
  };
  // The last three cases turn on a rendering joining the bytes before it. "EKEK1 c EKOF r EKOF"
  // first becomes "EK12@1c8v6@2c16 r EKOF", because the main volume field is "12". That opens a
  // block numbered 12, whose slot is empty, and leaves " r ". An opening written entirely by a
  // field, as in "v6EK2c16", stays as it is.
  return cases;
}

TEST(ReferenceModelSongs, ExpandsAsWorkedOut) {
  for (const SongCase& songCase : songCases()) {
    SCOPED_TRACE(songCase.name);
    const ReferenceResult result = expandSongReference(songCase.definitions + songCase.body);
    EXPECT_TRUE(result.succeeded);
    // Holds for the whole table because every case has an "@EK" in its definitions or its body. A
    // song without one belongs in the next test.
    EXPECT_TRUE(result.foundDefinition);
    EXPECT_EQ(escaped(result.text), escaped(commented(songCase.definitions) + songCase.expandedBody));
  }
}

TEST(ReferenceModelSongs, LeavesASongWithoutDefinitionsAlone) {
  // The second input shows that a block stays unexpanded when the song has no definition at all.
  // This differs from a block whose slot is merely unfilled: with some definition present, "EK200
  // c d EKOF" expands with empty fields to "ccdc". The last two inputs miss the keyword by case
  // and by a space inside it.
  const std::vector<std::string> inputs = {"", "EK1 c d EKOF\n", "@ek1 = {8 16 v12 v6}\nEK1 c EKOF", "@E K1"};
  for (const std::string& input : inputs) {
    const ReferenceResult result = expandSongReference(input);
    EXPECT_TRUE(result.succeeded);
    EXPECT_FALSE(result.foundDefinition);
    EXPECT_EQ(result.text, input);
  }
}

// ---------------------------------------------------------------------------
// The generator

TEST(SongGenerator, GivesTheSameSongForTheSameSeed) {
  for (std::uint32_t seed = 0; seed < 50; ++seed) {
    // The comparison reports name a song by its seed, which is enough to build it again only as
    // long as this holds.
    EXPECT_EQ(generateSong(seed), generateSong(seed)) << "seed " << seed;
  }
  // Guards against a generator that ignores its seed, which would pass the loop above and reduce
  // the whole comparison to one song.
  EXPECT_NE(generateSong(1), generateSong(2));
}

TEST(SongGenerator, CoversTheShapesTheComparisonNeeds) {
  struct Shape {
    const char* name;
    // A plain function pointer, so the lambdas in the list cannot capture anything; a shape has to
    // be recognised from the song's bytes alone.
    bool (*holds)(const std::string& song);
    int seen = 0;
  };
  std::vector<Shape> shapes = {
      {"a definition", [](const std::string& song) { return song.find("@EK") != std::string::npos; }},
      {"no definition", [](const std::string& song) { return song.find("@EK") == std::string::npos; }},
      {"echo mode 2", [](const std::string& song) { return song.find(" 2 }") != std::string::npos; }},
      {"echo mode 3", [](const std::string& song) { return song.find(" 3 }") != std::string::npos; }},
      {"a closed block", [](const std::string& song) { return song.find("EKOF") != std::string::npos; }},
      {"EK0", [](const std::string& song) { return song.find("EK0") != std::string::npos; }},
      {"EK before a block", [](const std::string& song) { return song.find("EKEK") != std::string::npos; }},
      {"carriage return", [](const std::string& song) { return song.find('\r') != std::string::npos; }},
      {"tab", [](const std::string& song) { return song.find('\t') != std::string::npos; }},
      {"NUL byte", [](const std::string& song) { return song.find('\0') != std::string::npos; }},
      {"byte above 127", [](const std::string& song) {
         // Where char is signed, a byte such as 0xE9 is -23 and would not be greater than 127
         // without the cast.
         return std::any_of(song.begin(), song.end(), [](char byte) { return static_cast<unsigned char>(byte) > 127; });
       }},
      {"keyword at the very end", [](const std::string& song) { return song.ends_with("@EK"); }},
      {"huge number", [](const std::string& song) { return song.find("99999999999") != std::string::npos; }},
      {"octave steps", [](const std::string& song) { return song.find('<') != std::string::npos; }},
      {"loop", [](const std::string& song) { return song.find("]2") != std::string::npos; }},
  };
  // These seeds are also the first 2000 of the default comparison run, so the shapes counted here
  // are among the songs the product is compared on.
  for (std::uint32_t seed = 0; seed < 2000; ++seed) {
    const std::string song = generateSong(seed);
    EXPECT_LE(song.size(), 2000u) << "seed " << seed;
    for (Shape& shape : shapes) {
      if (shape.holds(song)) ++shape.seen;
    }
  }
  for (const Shape& shape : shapes) {
    // Ten in 2000 songs is a floor of one in 200. The seeds are fixed, so the counts are the same
    // on every run and move only when the generator or a shape's test changes.
    EXPECT_GE(shape.seen, 10) << shape.name;
  }
}

// ---------------------------------------------------------------------------
// The product against the model

constexpr std::uint32_t kDefaultSeedCount = 20000;

// QUILVANE_REFERENCE_SEEDS=N runs N seeds instead, for a longer search.
std::uint32_t seedCount() {
  const char* configured = std::getenv("QUILVANE_REFERENCE_SEEDS");
  if (configured == nullptr) return kDefaultSeedCount;
  // strtol gives 0 for a text that does not start with a number, so an empty or misspelt setting
  // falls back to the default together with zero and negative values. Digits followed by other
  // text count: "12abc" runs 12 seeds.
  const long value = std::strtol(configured, nullptr, 10);
  return value > 0 ? static_cast<std::uint32_t>(value) : kDefaultSeedCount;
}

std::string context(const std::string& text, std::size_t position) {
  // The test comes before the subtraction because positions are unsigned: 10 - 40 would wrap to a
  // huge start and make substr throw. Position 100 shows bytes 60 to 99 before the bar and 100 to
  // 139 after it.
  const std::size_t start = position > 40 ? position - 40 : 0;
  const std::string before = text.substr(start, position - start);
  // The position may equal the size, when one text is the beginning of the other. The part after
  // the bar is then empty, which shows which side ended early.
  const std::string after = position < text.size() ? text.substr(position, 40) : std::string();
  return "\"" + escaped(before) + "\" | \"" + escaped(after) + "\"";
}

struct Comparison {
  std::string report;  // empty when the product and the model agree
  bool expandedBlocks = false;  // the model's text grew: at least one block was rendered
};

// `label` names the song in the report: its seed, or a worked case.
Comparison compare(const std::string& label, const std::string& song,
                   const ExpansionSettings& settings = {}) {
  const Result<SongExpansion> product = expandSong(song, settings);
  const ReferenceResult model = expandSongReference(song);
  Comparison comparison;
  // Turning "@EK" into ";;;" keeps the length, so growth can come only from a rendering. The
  // reverse does not hold: "EK1 r l8 EKOF" is expanded but shrinks from 13 bytes to 7, so a false
  // value does not mean that nothing was expanded.
  comparison.expandedBlocks = model.succeeded && model.text.size() > song.size();
  std::string& report = comparison.report;
  // The order of the checks matters. Once this one has passed, a model that succeeded means a
  // product that succeeded, and only then may the later branches read through `product`. If both
  // sides fail, no branch applies and the song counts as agreement.
  if (static_cast<bool>(product) != model.succeeded) {
    report = "succeeded: product " + std::to_string(static_cast<bool>(product)) + " (" + product.failure().reason + "), model " +
             std::to_string(model.succeeded);
  } else if (model.succeeded && product->foundDefinition != model.foundDefinition) {
    report = "foundDefinition: product " + std::to_string(product->foundDefinition) + ", model " +
             std::to_string(model.foundDefinition);
  } else if (model.succeeded && product->text != model.text) {
    // The form with both ends stops at the shorter text, so texts of different length are handled
    // and the position lies within both. The model's range comes first because `.first` is then an
    // iterator into it, which the next subtraction relies on.
    const auto firstDifference =
        std::mismatch(model.text.begin(), model.text.end(), product->text.begin(), product->text.end()).first;
    const auto position = static_cast<std::size_t>(firstDifference - model.text.begin());
    report = "texts differ at byte " + std::to_string(position) + " (model " + std::to_string(model.text.size()) +
             " bytes, product " + std::to_string(product->text.size()) + " bytes)\n  model:   " +
             context(model.text, position) + "\n  product: " + context(product->text.toString(), position);
  }
  if (!report.empty()) {
    report = label + ": " + report + "\n  input: \"" + escaped(song) + "\"";
  }
  return comparison;
}

TEST(ProductAgainstModel, AgreesOnEveryGeneratedSong) {
  const std::uint32_t count = seedCount();
  constexpr int kReportedDifferences = 5;
  int differences = 0;
  std::uint32_t expanded = 0;
  for (std::uint32_t seed = 0; seed < count; ++seed) {
    const std::string song = generateSong(seed);
    const Comparison comparison = compare("seed " + std::to_string(seed), song);
    if (!comparison.report.empty()) {
      // ADD_FAILURE does not stop the test, so the loop runs through all seeds. Five reports are
      // printed in full; the check after the loop gives the total.
      if (differences < kReportedDifferences) ADD_FAILURE() << comparison.report;
      ++differences;
    }
    if (comparison.expandedBlocks) ++expanded;
  }
  EXPECT_EQ(differences, 0) << "of " << count << " seeds";
  // Most songs must actually expand blocks, or the comparison proves little.
  EXPECT_GT(expanded, count / 2);
}

TEST(ProductAgainstModel, AgreesOnTheWorkedSongs) {
  for (const SongCase& songCase : songCases()) {
    // Joins the same two parts as the model's own test. Since that test holds the model to literal
    // texts, agreement here ties the product to them as well, whatever seeds are run.
    const Comparison comparison = compare(songCase.name, songCase.definitions + songCase.body);
    EXPECT_TRUE(comparison.report.empty()) << comparison.report;
  }
}

// A block's notes expanded a stretch at a time give the bytes of the whole:
// stretches of a few bytes cut nearly every block of the generated songs, at
// every place the cut may fall.
TEST(ProductAgainstModel, AgreesWhenBlocksAreExpandedByStretches) {
  constexpr std::uint32_t kSeeds = 3000;
  for (const int64_t stretchLength : {1, 2, 3, 5, 16}) {
    ExpansionSettings settings;
    settings.notesStretchLength = stretchLength;
    int differences = 0;
    // Unlike the full run, this loop ends after five differences. The count starts afresh for each
    // stretch length, so a fault at length 1 does not hide one at length 16.
    for (std::uint32_t seed = 0; seed < kSeeds && differences < 5; ++seed) {
      const Comparison comparison =
          compare("seed " + std::to_string(seed), generateSong(seed), settings);
      if (!comparison.report.empty()) {
        ADD_FAILURE() << "stretches of " << stretchLength << " bytes: " << comparison.report;
        ++differences;
      }
    }
    // Checked for every stretch length even when the seed loop ended early. These add a long
    // single block and a large song to the short generated ones, so that many cuts fall in one
    // expansion.
    for (const std::string& song : {generateOneLongBlock(2'000), generateLargeSong(5'000, 3)}) {
      const Comparison comparison = compare("benchmark song", song, settings);
      EXPECT_TRUE(comparison.report.empty())
          << "stretches of " << stretchLength << " bytes: " << comparison.report;
    }
  }
}

// The start of the text handed over while the song is expanded is final:
// the pieces, in order, and then the text the expansion keeps (the rest),
// are the model's text, for every hand-over length down to every block, with and
// without warnings (which read the blocks the loop hands over), and for
// blocks that open inside earlier renderings.
TEST(ProductAgainstModel, HandsOverOnlyFinalText) {
  // Stands in for a real receiver of final text. It copies each piece as it arrives, so it does
  // not depend on the bytes behind the view staying in place after the call.
  struct Recorder final : FinalTextSink {
    std::string handed;
    int pieces = 0;
    void take(std::string_view piece) override {
      handed.append(piece);
      ++pieces;
    }
  };
  std::vector<std::pair<std::string, std::string>> songs = {
      {"chained blocks", generateChainedBlocks(300)},
      {"large song", generateLargeSong(5'000, 3)},
  };
  for (std::uint32_t seed = 0; seed < 2000; ++seed) songs.emplace_back("seed " + std::to_string(seed), generateSong(seed));
  int handedOver = 0;
  for (const int64_t handOverLength : {1, 7, 1000}) {
    for (const bool collectWarnings : {false, true}) {
      int differences = 0;
      for (const auto& [name, song] : songs) {
        if (differences >= 5) break;
        // A new recorder for each run, because the text it gathers must belong to one song. The
        // settings hold only its address, so it has to live until expandSong returns.
        Recorder recorder;
        ExpansionSettings settings;
        settings.finalTextSink = &recorder;
        settings.handOverLength = handOverLength;
        settings.collectWarnings = collectWarnings;
        const Result<SongExpansion> product = expandSong(song, settings);
        const ReferenceResult model = expandSongReference(song);
        // Whether both sides succeed alike is for compare() to judge. Here such a song is passed
        // over, which also makes the reads through `product` below valid.
        if (!model.succeeded || !product) continue;
        // The text holds only what was not handed over.
        const std::string whole = recorder.handed + product->text.toString();
        // Two conditions: the product's own count of handed bytes must match what the sink
        // received, and the pieces followed by the rest must equal the model's text. With 120
        // bytes handed over and 180 kept, the count must be 120 and the joined text the model's
        // 300 bytes.
        const bool agrees =
            static_cast<int64_t>(recorder.handed.size()) == product->textHandedOver && whole == model.text;
        if (!agrees) {
          ADD_FAILURE() << name << ", pieces of " << handOverLength << " bytes"
                        << (collectWarnings ? " with warnings" : "") << ": the handed text and the rest differ from the model's";
          ++differences;
        }
        // Counts runs, not songs: one song can add up to six, for three lengths with and without
        // warnings.
        if (recorder.pieces > 0) ++handedOver;
        // The checks read the loop's record after the loop: what was handed
        // over and dropped by then changes none of their warnings.
        if (collectWarnings && differences < 5) {
          // The same song again without a sink gives the warnings to expect. Offsets and messages
          // are joined in order, so a missing, repeated, moved or reordered warning makes the two
          // texts differ.
          const Result<SongExpansion> unhanded = expandSong(song, {.collectWarnings = true});
          std::string handedWarnings, unhandedWarnings;
          for (const Warning& warning : product->warnings) {
            handedWarnings += std::to_string(warning.fileOffset) + " " + std::string(warning.message()) + "\n";
          }
          for (const Warning& warning : unhanded->warnings) {
            unhandedWarnings += std::to_string(warning.fileOffset) + " " + std::string(warning.message()) + "\n";
          }
          if (handedWarnings != unhandedWarnings) {
            ADD_FAILURE() << name << ", pieces of " << handOverLength
                          << " bytes: the warnings differ from those of a run that hands nothing over";
            ++differences;
          }
        }
      }
    }
  }
  // The comparison proves something only where text was handed over.
  EXPECT_GT(handedOver, 1000);
}

// The songs the benchmark times, at sizes the model can expand quickly: a
// speed-up for large songs or hostile shapes must not change their bytes.
TEST(ProductAgainstModel, AgreesOnTheBenchmarkSongs) {
  const std::vector<std::pair<std::string, std::string>> songs = {
      {"large song", generateLargeSong(30'000, 7)},
      {"one long block", generateOneLongBlock(5'000)},
      {"empty blocks", generateEmptyBlocks(300)},
      {"wide fields", generateWideFieldBlocks(20, 500)},
      {"chained blocks", generateChainedBlocks(300)},
  };
  for (const auto& [name, song] : songs) {
    const Comparison comparison = compare(name, song);
    EXPECT_TRUE(comparison.report.empty()) << comparison.report;
    EXPECT_NE(expandSongReference(song).text, song) << name << ": no block was expanded";
  }
  // A shorter large song is the start of a longer one made with the same seed.
  const std::string shorter = generateLargeSong(10'000, 7);
  EXPECT_GE(shorter.size(), 10'000u);
  // Compares the whole of the shorter song, its last bytes included, with the start of the longer
  // one. A generator that closed a song with something of its own, or let the requested size
  // affect earlier choices, would fail here.
  EXPECT_EQ(generateLargeSong(30'000, 7).compare(0, shorter.size(), shorter), 0);
}

}  // namespace
}  // namespace quilvane::reference
