/*
 * Runs small MML songs through definitions, block expansion and the follow-up model, then compares
 * what the model reports for each echo block with a short expected text. The table-driven cases
 * share one path: a song goes through the whole pipeline, its results are turned into strings such
 * as "pitch 2:18 restore >", and the strings are compared block by block. A second group feeds
 * generated songs through the same pipeline and bounds the steps the model counts, relative to the
 * length of the song. The last test leaves the pipeline out and checks the command reader on
 * single commands.
 */
#include "music/music_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "definitions/definition_parser.h"
#include "expansion/block_loop.h"
#include "music/expanded_block.h"
#include "music/mml_command.h"
#include "reference/song_generator.h"
#include "support/text_dump.h"

namespace quilvane {
namespace {

// What the model makes of each block of a song, one line per block:
// "pitch 3:5" (the line and column of the first later note that sounds at
// another pitch), "volume ...", "timbre ...", "unsure" where it claims
// nothing, and "restore TEXT" for what --restore writes.
// The model run on `song` as the program runs it: definitions, the block
// loop's record, then followMusic.
std::vector<BlockFollowUp> followSong(const std::string& song, MusicModelWork* work = nullptr) {
  // The order of the calls matters: the table has to be filled before the blocks are expanded with
  // it, and the record has to be filled before the blocks can be described from it.
  SourceBuffer text(song, SourceBuffer::kMaximumTextLength);
  DefinitionTable table;
  parseDefinitions(text.fileText(), table, nullptr);
  BlockLoopRecord record;
  BlockLoopSettings settings;
  // The expansion reports its blocks through this pointer, so the record is declared outside the
  // settings and is read again once the call is over.
  settings.record = &record;
  // A failure is noted and the run goes on, since a fatal assertion cannot be used in a function
  // that returns a value. A song that does not expand can therefore also show up as a mismatch in
  // the follow-ups.
  EXPECT_TRUE(expandEchoBlocks(text, table, settings));
  const std::vector<ExpandedBlock> blocks = describeExpandedBlocks(text.fileText(), record, table);
  return followMusic(text.fileText(), blocks, table, work);
}

std::vector<std::string> followUpsOf(const std::string& song) {
  const WarningList places(song);
  const std::vector<BlockFollowUp> followUps = followSong(song);
  std::vector<std::string> lines;
  for (const BlockFollowUp& followUp : followUps) {
    std::string line;
    // Puts a space between pieces but not before the first. The calls below fix the order pitch,
    // volume, timbre, unsure, restore, and the expected strings have to keep to it.
    const auto add = [&](const std::string& piece) { line += (line.empty() ? "" : " ") + piece; };
    const auto place = [&](int64_t offset) {
      const std::string text = places.placeText(offset);  // "line 3, column 5"
      return text.substr(5, text.find(',') - 5) + ":" + text.substr(text.find("column ") + 7);
    };
    // A negative offset means that no note is claimed for that difference. Offset 0 would still be
    // a place.
    if (followUp.pitchChange >= 0) add("pitch " + place(followUp.pitchChange));
    if (followUp.volumeChange >= 0) add("volume " + place(followUp.volumeChange));
    if (followUp.timbreChange >= 0) add("timbre " + place(followUp.timbreChange));
    // Being unsure excludes neither a claim nor a restore: one block can give "pitch 2:23 unsure
    // restore >".
    if (!followUp.certain) add("unsure");
    if (!followUp.restore.empty()) add("restore " + followUp.restore);
    // A block with nothing to report still gets an entry, so that the list stays in step with the
    // blocks.
    lines.push_back(line.empty() ? "-" : line);
  }
  return lines;
}

// A block counts once however many channels play it: "ABC EK1 c > c EKOF" has a single entry.
// Comparing the whole vectors also checks how many blocks were found.
struct ModelCase {
  const char* name;
  std::string song;
  std::vector<std::string> followUps;  // one per block
};

// A mismatch does not end the loop, so one run shows every failing row, with its name and its
// song.
void expectFollowUps(const std::vector<ModelCase>& cases) {
  for (const ModelCase& row : cases) {
    EXPECT_EQ(followUpsOf(row.song), row.followUps) << row.name << ": " << testing::visible(row.song);
  }
}

// Echo volume and timbre differ from the main ones; "c > c" leaves the
// rendering an octave below the notes.
const std::string kDefinition = "@EK1 = { 8 16 v12 v6 @1 @2 }\n";
// Only the octave differs.
const std::string kOctaveOnly = "@EK1 = { 8 16 v12 v12 @1 @1 }\n";

TEST(MusicModelTest, Channels) {
  expectFollowUps({
      {"the same line", kOctaveOnly + "A EK1 c > c EKOF d\n", {"pitch 2:18 restore >"}},
      {"the channel's next line", kOctaveOnly + "A EK1 c > c EKOF\nA d\n", {"pitch 3:3 restore >"}},
      {"another channel", kOctaveOnly + "A EK1 c > c EKOF\nB d\n", {"-"}},
      {"another channel, then the same",
       kOctaveOnly + "A EK1 c > c EKOF\nB d\nA e\n",
       {"pitch 4:3 restore >"}},
      {"one of several channels",
       kOctaveOnly + "ABC EK1 c > c EKOF\nC d\n",
       {"pitch 3:3 restore >"}},
      {"a tab after the letters",
       kOctaveOnly + "A\tEK1 c > c EKOF\nA\td\n",
       {"pitch 3:3 restore >"}},
      {"lines without letters share a channel",
       kOctaveOnly + "EK1 c > c EKOF\nd\n",
       {"pitch 3:1 restore >"}},
      {"letters without a space name no channel", kOctaveOnly + "A EK1 c > c EKOF\nAd\n", {"-"}},
      {"a directive line",
       kOctaveOnly + "A EK1 c > c EKOF\n#TITLE a b c\nA d\n",
       {"pitch 4:3 restore >"}},
      {"a comment line", kOctaveOnly + "A EK1 c > c EKOF\n; c d e\nA d\n", {"pitch 4:3 restore >"}},
      {"a block over a line end plays on its first line's channel",
       kOctaveOnly + "A EK1 c >\nc EKOF d\n",
       {"pitch 3:8 restore >"}},
      {"a channel name joined into a block", kOctaveOnly + "A EK1 c >\nB c EKOF d\n", {"unsure"}},
      // A letter written twice names its channel once: the block plays once.
      {"a letter written twice, nothing after", kOctaveOnly + "AA o4 EK1 c > d EKOF\n", {"-"}},
      {"a letter written twice, then its channel",
       kOctaveOnly + "AA EK1 c > c EKOF\nA d\n",
       {"pitch 3:3 restore >"}},
      {"a letter written twice among others",
       kDefinition + "ABA EK1 c d EKOF\nB e\n",
       {"volume 3:3 timbre 3:3 restore v12@1"}},
  });
}

// The restore text holds the steps still owed when the music goes on. After "c >> c" two are owed;
// the ">" right after EKOF pays one, so the "d" at 2:21 is claimed and the restore is a single
// ">". Only steps towards the main octave pay: in "<> d" the "<" comes first, so the ">" after it
// is music and the whole debt stays. An absolute "o4" before the next note ends the difference,
// while rests, lengths and tempo leave it waiting.
TEST(MusicModelTest, Octave) {
  expectFollowUps({
      {"no note follows", kOctaveOnly + "A EK1 c > c EKOF r8 r4.\n", {"-"}},
      {"an absolute octave first", kOctaveOnly + "A EK1 c > c EKOF o4 d\n", {"-"}},
      {"relative steps keep the difference",
       kOctaveOnly + "A EK1 c > c EKOF < < d\n",
       {"pitch 2:22 restore >"}},
      {"steps right after the closing make up for it",
       kOctaveOnly + "A EK1 c > c EKOF > d\n",
       {"-"}},
      // One rule for one, two and more steps: those that undo the echo's
      // octave make up for it, as many as it needs; the rest are music.
      {"a second step is music", kOctaveOnly + "A EK1 c > c EKOF >> d\n", {"-"}},
      {"a step the other way is music",
       kOctaveOnly + "A EK1 c > c EKOF < d\n",
       {"pitch 2:20 restore >"}},
      {"two octaves, one made up",
       kOctaveOnly + "A EK1 c >> c EKOF > d\n",
       {"pitch 2:21 restore >"}},
      {"two octaves made up with a space between",
       kOctaveOnly + "A EK1 c >> c EKOF > > d\n",
       {"-"}},
      {"steps after the one the other way are music",
       kOctaveOnly + "A EK1 c > c EKOF <> d\n",
       {"pitch 2:21 restore >"}},
      {"unsure: the restore is what is left",
       kOctaveOnly + "A EK1 c >> c EKOF > k3 d\n",
       {"unsure restore >"}},
      {"the next block's first note",
       kOctaveOnly + "A EK1 c > c EKOF\nA EK1 d EKOF\n",
       {"pitch 3:7 restore >", "-"}},
      {"the next block sets the octave first",
       kOctaveOnly + "A EK1 c > c EKOF\nA EK1 o4 d EKOF\n",
       {"-", "-"}},
      {"no difference", kOctaveOnly + "A EK1 c d e EKOF f\n", {"-"}},
      {"an octave command between notes",
       kOctaveOnly + "A EK1 c > c EKOF\nA l16 t120 q7 d\n",
       {"pitch 3:15 restore >"}},
  });
}

// Volume and timbre wait separately, so "v9" before the next note leaves just the timbre claimed,
// with restore "@1". The main notes of a following block set both again, which is why two blocks
// in a row report nothing. A field that cannot be read makes the block unsure; the main volume is
// still restored if it can be read itself, as with "v12 v+2", but not with "vE v6". A block of
// rests leaves nothing to restore.
TEST(MusicModelTest, VolumeAndTimbre) {
  expectFollowUps({
      {"both", kDefinition + "A EK1 c d EKOF e\n", {"volume 2:16 timbre 2:16 restore v12@1"}},
      {"a volume set first", kDefinition + "A EK1 c d EKOF v9 e\n", {"timbre 2:19 restore @1"}},
      {"a timbre set first", kDefinition + "A EK1 c d EKOF @3 e\n", {"volume 2:19 restore v12"}},
      {"both set first", kDefinition + "A EK1 c d EKOF v9 @3 e\n", {"-"}},
      {"set inside the block after its last note", kDefinition + "A EK1 c d v9 @3 EKOF e\n", {"-"}},
      {"the next block's main notes set both", kDefinition + "A EK1 c EKOF\nA EK1 d EKOF\n",
       {"-", "-"}},
      {"equal timbres", "@EK1 = { 8 16 v12 v6 @1 @1 }\nA EK1 c EKOF d\n", {"volume 2:14 restore v12"}},
      {"a block of rests", kDefinition + "A EK1 r r EKOF d\n", {"-"}},
      {"no echo volume", "@EK1 = { 8 16 v12 }\nA EK1 c EKOF d\n", {"-"}},
      {"a field the model cannot read", "@EK1 = { 8 16 v12 v+2 }\nA EK1 c EKOF d\n",
       {"unsure restore v12"}},
      {"a main volume it cannot read is not written again", "@EK1 = { 8 16 vE v6 }\nA EK1 c EKOF d\n",
       {"unsure"}},
  });
}

// The claim points at the letter of the note, not at its accidental or length: in "r4. c+8.^16 d"
// it is the "c" at 2:22. Rests and "&" are passed over. A comment hides the notes behind it, and
// the search goes on at the next line of the channel.
TEST(MusicModelTest, NotesRestsAndComments) {
  expectFollowUps({
      {"accidentals, lengths, dots and ties", kOctaveOnly + "A EK1 c > c EKOF r4. c+8.^16 d\n",
       {"pitch 2:22 restore >"}},
      {"a sharp written \"#\"", kOctaveOnly + "A EK1 c > c EKOF f#4\n", {"pitch 2:18 restore >"}},
      {"a slur", kOctaveOnly + "A EK1 c > c EKOF & d\n", {"pitch 2:20 restore >"}},
      {"notes in a comment do not play", kOctaveOnly + "A EK1 c > c EKOF ; d e\nA o4 f\n", {"-"}},
      {"a block after a comment sign is silenced with its line", kOctaveOnly + "A c ; EK1 c > c EKOF\nA d\n",
       {"unsure restore >"}},
  });
}

// Loops are played as their passes play them: the first note a difference
// meets on any pass is claimed, in the body, at its top on the next pass, or
// after the loop.
TEST(MusicModelTest, Loops) {
  // A block can be followed by the top of its loop on every pass but the last, and by the code
  // after the loop on the last. "[o4 EK1 c > c EKOF]2 d" shows both: the "o4" clears the first
  // pass, but nothing clears the second, so "d" at 2:24 is claimed. With a break the last pass
  // leaves early, so in "[o4 c | EK1 c > c EKOF]3 d" the block plays on passes 1 and 2, each
  // followed by "o4", and no claim is left. When the block itself meets its own difference, the
  // claim lies before its end, as at 2:8.
  expectFollowUps({
      {"a loop after the block",
       kOctaveOnly + "A EK1 c > c EKOF [d e]2\n",
       {"pitch 2:19 restore >"}},
      {"a loop of rests after the block",
       kOctaveOnly + "A EK1 c > c EKOF [r]4 d\n",
       {"pitch 2:23 restore >"}},
      {"a loop after the block sets the octave first",
       kOctaveOnly + "A EK1 c > c EKOF [o4 d]2\n",
       {"-"}},
      {"the next note in the body",
       kOctaveOnly + "A [EK1 c > c EKOF d]2\n",
       {"pitch 2:19 restore >"}},
      {"the block's own first note on the next pass",
       kOctaveOnly + "A [EK1 c > c EKOF]2\n",
       {"pitch 2:8 restore >"}},
      {"one pass: the note after the loop",
       kOctaveOnly + "A [EK1 c > c EKOF]1 d\n",
       {"pitch 2:21 restore >"}},
      {"one pass, nothing after", kOctaveOnly + "A [EK1 c > c EKOF]1\n", {"-"}},
      {"the top sets the octave: the last pass leaves the loop",
       kOctaveOnly + "A [o4 EK1 c > c EKOF]2 d\n",
       {"pitch 2:24 restore >"}},
      {"the top sets the octave, nothing after", kOctaveOnly + "A [o4 EK1 c > c EKOF]2\n", {"-"}},
      {"the part after the break",
       kOctaveOnly + "A [EK1 c > c EKOF | d]2 e\n",
       {"pitch 2:21 restore >"}},
      {"the last pass leaves at the break",
       kOctaveOnly + "A [EK1 c > c EKOF | o4]2 e\n",
       {"pitch 2:26 restore >"}},
      {"a break written \":\"",
       kOctaveOnly + "A [EK1 c > c EKOF : o4]2 e\n",
       {"pitch 2:26 restore >"}},
      {"a block after the break, the top sets the octave",
       kOctaveOnly + "A [o4 c | EK1 c > c EKOF]3 d\n",
       {"-"}},
      {"a block after the break, the top plays",
       kOctaveOnly + "A [c | EK1 c > c EKOF]2 d\n",
       {"pitch 2:4 restore >"}},
      {"a block after the break of a loop of one pass never plays",
       kOctaveOnly + "A [c | EK1 c > c EKOF]1 d\n",
       {"unsure restore >"}},
      {"a \"/: :/\" loop", kOctaveOnly + "A /:EK1 c > c EKOF:/2\n", {"pitch 2:9 restore >"}},
      {"a \"/\" break in a \"[ ]\" loop",
       kOctaveOnly + "A [EK1 c > c EKOF / o4]2 e\n",
       {"pitch 2:26 restore >"}},
      {"a \"|\" in a \"/: :/\" loop breaks nothing",
       kOctaveOnly + "A /:EK1 c > c EKOF | o4:/2 e\n",
       {"unsure restore >"}},
      {"a \"/\" break", kOctaveOnly + "A /:EK1 c > c EKOF / o4:/2 d\n", {"pitch 2:28 restore >"}},
      {"nested: the inner top on its next pass",
       kOctaveOnly + "A [[EK1 c > c EKOF]2 o4]2 d\n",
       {"pitch 2:9 restore >"}},
      {"nested: the outer body sets the octave after the block",
       kOctaveOnly + "A [[EK1 c > c EKOF]1 o4]2 d\n",
       {"-"}},
      {"a loop over lines of its channel",
       kOctaveOnly + "A [EK1 c > c EKOF\nB c\nA r]2 d\n",
       {"pitch 2:8 restore >"}},
      {"a block of two channels, claimed on one, waits in loops on the other",
       kOctaveOnly + "AB EK1 c > c EKOF\nB d\nA [[r]2 r]2 e\n",
       {"pitch 3:3 restore >"}},
      {"volume and timbre set at the top: the last pass leaves",
       kDefinition + "A [v10 EK1 c d EKOF]2 e\n",
       {"volume 2:23 timbre 2:23 restore v12@1"}},
      {"an unknown command at the top, a note after the loop",
       kOctaveOnly + "A [X EK1 c > c EKOF]2 d\n",
       {"pitch 2:23 unsure restore >"}},
  });
}

// A block that keeps a habit of other MML is followed by the rendering it
// really gets: a length or dot standing alone lengthens an echo, a tie ties
// one, and an upper-case note between main notes is copied between them.
TEST(MusicModelTest, BlocksWithHabits) {
  // In the unsure rows the restore is still given, because it comes from the definition's main
  // volume and timbre and not from how the block was rendered. Only the place of the first changed
  // note is withheld.
  expectFollowUps({
      {"a stray length",
       kDefinition + "A o4 l8 v12 @1\nA EK1 c d8 e EKOF a4\n",
       {"volume 3:19 timbre 3:19 restore v12@1"}},
      {"a length standing alone", kOctaveOnly + "A EK1 c 8 > c EKOF d\n", {"pitch 2:20 restore >"}},
      {"a dot", kDefinition + "A EK1 c. d EKOF a4\n", {"volume 2:17 timbre 2:17 restore v12@1"}},
      {"a tie", kDefinition + "A EK1 c ^8 d EKOF a4\n", {"volume 2:19 timbre 2:19 restore v12@1"}},
      {"an upper-case note between main notes",
       kDefinition + "A EK1 c D e EKOF a4\n",
       {"volume 2:18 timbre 2:18 restore v12@1"}},
      {"an upper-case note first", kDefinition + "A EK1 C d EKOF a4\n", {"unsure restore v12@1"}},
      {"an upper-case note last", kDefinition + "A EK1 c D EKOF a4\n", {"unsure restore v12@1"}},
      {"a channel letter at a line's start",
       kDefinition + "A EK1 c\nB d EKOF a4\n",
       {"unsure restore v12@1"}},
      {"a \";\" in the block", kDefinition + "A EK1 c ; d EKOF a4\n", {"unsure restore v12@1"}},
  });
}

// A command that is not understood ends the search for all waiting differences: "v+1" concerns
// volume, yet the timbre is not claimed either. A claim made before such a point stands. An unread
// count leaves the next pass in doubt, but not what follows on the first: "[EK1 c > c EKOF d]" is
// claimed without "unsure", while "[EK1 c > c EKOF] d" is claimed at 2:20 and unsure as well. A
// count written after the opening bracket is treated as not read.
TEST(MusicModelTest, WhatTheModelCannotFollow) {
  expectFollowUps({
      {"a macro", kOctaveOnly + "A EK1 c > c EKOF X d\n", {"unsure restore >"}},
      {"a relative volume", kDefinition + "A EK1 c EKOF v+1 d\n", {"unsure restore v12@1"}},
      {"an envelope", kDefinition + "A EK1 c EKOF @v1 d\n", {"unsure restore v12@1"}},
      {"a note already changed stays claimed",
       kOctaveOnly + "A EK1 c > c EKOF d [e]2\n",
       {"pitch 2:18 restore >"}},
      // A loop whose count is not read plays its first pass and leaves on
      // its last; the top of its body on a next pass is unsure.
      {"a loop's count not written",
       kOctaveOnly + "A [EK1 c > c EKOF] d\n",
       {"pitch 2:20 unsure restore >"}},
      {"a loop's count not written, nothing after",
       kOctaveOnly + "A [EK1 c > c EKOF]\n",
       {"unsure restore >"}},
      {"a loop's count not written, a note in the body",
       kOctaveOnly + "A [EK1 c > c EKOF d]\n",
       {"pitch 2:19 restore >"}},
      {"a loop's count not written, a block after the break",
       kOctaveOnly + "A [c | EK1 c > c EKOF] d\n",
       {"unsure restore >"}},
      {"a loop's count written first",
       kOctaveOnly + "A [2 EK1 c > c EKOF] d\n",
       {"pitch 2:22 unsure restore >"}},
      {"a break outside a loop", kOctaveOnly + "A EK1 c > c EKOF | d\n", {"unsure restore >"}},
      {"a closing outside a loop", kOctaveOnly + "A EK1 c > c EKOF ]2 d\n", {"unsure restore >"}},
      {"a loop left open", kOctaveOnly + "A [EK1 c > c EKOF d\n", {"pitch 2:19 restore >"}},
      {"a loop left open, nothing after",
       kOctaveOnly + "A [EK1 c > c EKOF\n",
       {"unsure restore >"}},
      {"loops nested nine deep",
       kOctaveOnly + "A [[[[[[[[[EK1 c > c EKOF]2]2]2]2]2]2]2]2]2 d\n",
       {"unsure restore >"}},
  });
}

// The model's steps on songs shaped to make a careless one slow (channel
// letters written many times, long channel lists, many channels, many
// blocks waiting, deep loops, long comments), each at two sizes: the steps per byte stay
// under one bound, whatever the size. Nothing is timed.
TEST(MusicModelWorkTest, StepsStayWithinAFixedMultipleOfTheBytes) {
  // The bound is per byte of the finished song, not per unit of count, since the shapes turn the
  // same count into songs of quite different lengths.
  constexpr int64_t kStepsPerByte = 40;
  struct Shape {
    const char* name;
    // A plain function pointer takes lambdas without captures only. The ones below can still use
    // kDefinition because it is a namespace constant.
    std::string (*song)(size_t count);
  };
  const Shape shapes[] = {
      {"one letter written many times",
       [](size_t count) {
         // One channel is named count times in front of a block that plays once. Work done per
         // letter and not per distinct channel would be multiplied by the run of notes behind it.
         return kDefinition + std::string(count, 'A') + " o4 EK1 c > d EKOF " +
                std::string(count, 'c') + "\n";
       }},
      {"every letter, many times, and many blocks",
       [](size_t count) {
         std::string song = kDefinition;
         // The letters cycle through A to Z, so at a count of 4,000 each is written about 153
         // times and the line still names just 26 channels.
         for (size_t letter = 0; letter < count; ++letter)
           song += static_cast<char>('A' + letter % 26);
         song += " ";
         for (size_t block = 0; block < count / 8; ++block) song += "EK1 c > d EKOF c ";
         return song + "\n";
       }},
      {"many lines of all channels, a block on each",
       [](size_t count) {
         // Each line is 42 bytes and puts one block on 26 channels, so a step for each block and
         // channel stays within a fixed cost per byte.
         std::string song = kDefinition;
         while (song.size() < count * 4) song += "ABCDEFGHIJKLMNOPQRSTUVWXYZ EK1 c > d EKOF\n";
         return song;
       }},
      {"blocks on every channel, their notes on the lines after",
       [](size_t count) {
         std::string song = kDefinition;
         for (size_t line = 0; line < count / 16; ++line) {
           // The blocks go round the channels, and the all-channel notes come after the last of
           // them, so every channel still has a difference waiting when the second half begins.
           song += std::string(1, static_cast<char>('A' + line % 26)) + " EK1 c > d EKOF\n";
         }
         for (size_t line = 0; line < count / 16; ++line) song += "ABCDEFGHIJKLMNOPQRSTUVWXYZ c\n";
         return song;
       }},
      {"loops nested eight deep, a block at each depth, over and over",
       [](size_t count) {
         std::string song = kDefinition + "A ";
         while (song.size() < count * 2) {
           // Each inner loop opens behind the break of the one around it, so the blocks sit at
           // depths one to eight and the closings have to follow in a second run.
           for (int depth = 0; depth < 8; ++depth) song += "[ v10 EK1 c > d EKOF | ";
           for (int depth = 0; depth < 8; ++depth) song += "r ]3 ";
         }
         return song + "c\n";
       }},
      {"loops nested far deeper than followed",
       [](size_t count) {
         // No closing has a count, and the depth grows with the song. Work that climbs through all
         // open loops for each bracket would grow with the square of the count.
         return kDefinition + "AB " + std::string(count, '[') + "EK1 c > d EKOF" +
                std::string(count, ']') + " c\n";
       }},
      {"many blocks waiting on two channels, then many loops",
       [](size_t count) {
         std::string song = kDefinition;
         for (size_t block = 0; block < count / 32; ++block) {
           // B's note settles the first block on one of its two channels, while A goes on waiting.
           // The two blocks on A hold no note that a waiting difference could meet.
           song += "AB EK1 c > d EKOF\nB c\nA EK1 > EKOF EK1 r > EKOF\n";
         }
         song += "A ";
         // These loops hold rests only, so nothing in them settles a difference and each has to be
         // passed until the closing "c".
         for (size_t loop = 0; loop < count / 8; ++loop) song += "[r]2 [r|r]3 ";
         return song + "c\n";
       }},
      {"blocks of steps alone waiting, then many loops of both kinds",
       [](size_t count) {
         // "EK1 > EKOF" renders no step: each block leaves a difference
         // waiting, and every loop after them is passed by all of them.
         std::string song = kDefinition + "A ";
         for (size_t block = 0; block < count / 16; ++block) song += "EK1 > EKOF ";
         // At a count of 16,000 there are 1,000 waiting blocks and 4,000 loops in about 37,000
         // bytes. Visiting each block at each loop would take 4 million steps, against the roughly
         // 1.48 million that 40 per byte allows. At 4,000 the same product is 250,000, which would
         // still fit, so the larger size is needed to catch it.
         for (size_t loop = 0; loop < count / 16; ++loop) song += "[r]2 [r|r]3 [r]1 /:r/r:/2 ";
         // The last loop has no count, so all the waiting blocks also pass through the case of a
         // count that is not read before they reach a note.
         return song + "[r]\nA c\n";
       }},
      {"the benchmark's lines of loops around blocks",
       [](size_t count) { return reference::generateLoopedSong(static_cast<int64_t>(count) * 4); }},
      {"a long comment holding blocks",
       [](size_t count) {
         // The whole row of blocks stands behind one ";". Looking back to the start of the line
         // for each block would cost more the longer the comment gets.
         std::string song = kDefinition + "A c ;";
         for (size_t block = 0; block < count / 16; ++block) song += " EK1 c > d EKOF";
         return song + "\nA d\n";
       }},
  };
  struct Measure {
    std::string name;
    int64_t bytes;
    int64_t steps;
  };
  std::vector<Measure> measures;
  std::string dump;  // every song's bytes and steps, shown with any failure
  for (const Shape& shape : shapes) {
    // The fourfold size is what exposes growth: steps that rise with the square of the length
    // would take about four times as many per byte at the second size.
    for (const size_t count : {size_t{4'000}, size_t{16'000}}) {
      const std::string song = shape.song(count);
      // A new counter for each song keeps the steps of one run out of the next. The follow-ups
      // themselves are ignored here.
      MusicModelWork work;
      followSong(song, &work);
      measures.push_back({shape.name, static_cast<int64_t>(song.size()), work.steps});
      dump += std::string(shape.name) + ", " + std::to_string(song.size()) +
              " bytes: " + std::to_string(work.steps) + " steps\n";
    }
  }
  // The trace takes its text at this point, so all songs are measured first and checked in a
  // second loop. Any failure then shows the whole table, not just the rows up to it.
  SCOPED_TRACE(dump);
  for (const Measure& measure : measures) {
    // Without this check a counter that is never filled in would pass the upper bound with 0
    // steps.
    EXPECT_GT(measure.steps, 0) << measure.name;
    EXPECT_LE(measure.steps, kStepsPerByte * measure.bytes)
        << measure.name << " at " << measure.bytes;
  }
}

// The length says how much text belongs to the command. "c+8.^16 d" gives 7: the letter, the
// sharp, "8.", the tie and "16", but not the space. ">>" gives 1, so each step is a command of its
// own and can be counted singly. Text that is not understood is an unknown command of length 1, as
// with "v+1". Comments and definitions stop before the line feed. "/:" and ":/" are told from the
// breaks "/" and ":" by the character after them, and a number right after a loop's opening or
// closing belongs to it.
TEST(MmlCommandTest, Lengths) {
  struct Row {
    std::string text;
    MmlCommandKind kind;
    size_t length;
  } rows[] = {
      {"c", MmlCommandKind::note, 1},           {"c+8.^16 d", MmlCommandKind::note, 7},
      {"d-4..", MmlCommandKind::note, 5},       {"r16 c", MmlCommandKind::rest, 3},
      {"o4c", MmlCommandKind::octaveSet, 2},    {"o", MmlCommandKind::unknown, 1},
      {">>", MmlCommandKind::octaveStep, 1},    {"v12", MmlCommandKind::volumeSet, 3},
      {"v+1", MmlCommandKind::unknown, 1},      {"@3", MmlCommandKind::timbreSet, 2},
      {"@v1", MmlCommandKind::unknown, 1},      {"@EK1 = { 8 }\nc", MmlCommandKind::comment, 12},
      {"l8. c", MmlCommandKind::harmless, 3},   {"t150", MmlCommandKind::harmless, 4},
      {"; c d\ne", MmlCommandKind::comment, 5}, {" \t\r c", MmlCommandKind::space, 4},
      {"[", MmlCommandKind::loopOpen, 1},       {"C", MmlCommandKind::unknown, 1},
      {"[3c", MmlCommandKind::loopOpen, 2},     {"/:c", MmlCommandKind::loopOpen, 2},
      {"]2 c", MmlCommandKind::loopClose, 2},   {"]", MmlCommandKind::loopClose, 1},
      {":/12", MmlCommandKind::loopClose, 4},   {"|c", MmlCommandKind::loopBreak, 1},
      {": c", MmlCommandKind::loopBreak, 1},    {"/ c", MmlCommandKind::loopBreak, 1},
  };
  for (const Row& row : rows) {
    // Each text is read from offset 0 only; whatever follows the command is there to show where
    // the reader stops.
    const MmlCommand command = readMmlCommand(row.text, 0);
    EXPECT_EQ(command.kind, row.kind) << testing::visible(row.text);
    EXPECT_EQ(command.length, row.length) << testing::visible(row.text);
  }
}

}  // namespace
}  // namespace quilvane
