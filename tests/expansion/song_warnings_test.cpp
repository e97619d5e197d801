#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expansion/song_expansion.h"
#include "support/text_dump.h"

namespace quilvane {
namespace {

// The warnings of a song as "line:column: message", one string each.
std::vector<std::string> warningsOf(const std::string& song) {
  ExpansionSettings settings;
  settings.collectWarnings = true;
  const SongExpansion expansion = expandSong(song, settings);
  EXPECT_TRUE(expansion.succeeded) << expansion.message;
  std::vector<std::string> lines;
  for (const Warning& warning : expansion.warnings) {
    lines.push_back(std::to_string(warning.line) + ":" + std::to_string(warning.column) + ": " +
                    warning.message);
  }
  return lines;
}

struct WarningCase {
  const char* name;
  std::string song;
  std::vector<std::string> warnings;
};

void expectWarnings(const std::vector<WarningCase>& cases) {
  for (const WarningCase& row : cases) {
    EXPECT_EQ(warningsOf(row.song), row.warnings) << row.name << ": " << testing::visible(row.song);
  }
}

constexpr const char* kDefinition = "@EK1 = { 8 16 v12 v6 @1 @2 }\n";

TEST(SongWarningsTest, Blocks) {
  expectWarnings({
      {"never closed", std::string(kDefinition) + "A EK1 c d e\n",
       {"2:3: echo block EK1 is never closed: no \"EKOF\" follows it; it is left as written"}},
      {"no space after the number", std::string(kDefinition) + "A c\nA EK12\tc",
       {"3:3: echo block EK12 has no space after its number before the end of the song; it is "
        "left as written, and no later block is expanded"}},
      {"closed by another opening", std::string(kDefinition) + "EK1 c d EK2 e f EKOF\n",
       {"2:1: echo block EK1 is closed by \"EK2 \" rather than \"EKOF\": those bytes are removed "
        "with the block, and what follows them stays unexpanded"}},
      {"closed at the very end", std::string(kDefinition) + "EK1 c EK",
       {"2:1: echo block EK1 is closed by \"EK\" rather than \"EKOF\": those bytes are removed "
        "with the block, and what follows them stays unexpanded"}},
      {"EK0", std::string(kDefinition) + "A o4 EK0 c d EKOF\n",
       {"2:6: \"EK0\" opens no echo block (block numbers start at 1); it is left as written"}},
      {"an undefined definition", std::string(kDefinition) + "\n  EK2 c EKOF\n",
       {"3:3: echo block EK2 uses definition 2, which no \"@EK\" defines; it is expanded with "
        "empty fields"}},
      {"a number above 127", std::string(kDefinition) + "EK300 c EKOF\n",
       {"2:1: echo block EK300 names definition 300, outside 0 to 127; it is expanded with empty "
        "fields"}},
      {"an empty definition is a definition", "@EK2 = {}\nEK2 c EKOF\n", {}},
  });
}

TEST(SongWarningsTest, OctaveAfterABlock) {
  expectWarnings({
      {"style 1 ends on the last echo", std::string(kDefinition) + "EK1 c d > e EKOF\n",
       {"2:1: after echo block EK1 the music stands 1 octave lower than the block's own notes "
        "leave it; add \">\" after \"EKOF\" to keep the notes that follow where they were"}},
      {"already made up for", std::string(kDefinition) + "EK1 c d > e EKOF  > f\n", {}},
      {"made up for only in part", std::string(kDefinition) + "EK1 c > d >> e EKOF > f\n",
       {"2:1: after echo block EK1 the music stands 2 octaves lower than the block's own notes "
        "leave it; add \">>\" after \"EKOF\" to keep the notes that follow where they were"}},
      {"an echo above", std::string(kDefinition) + "EK1 c < d EKOF\n",
       {"2:1: after echo block EK1 the music stands 1 octave higher than the block's own notes "
        "leave it; add \"<\" after \"EKOF\" to keep the notes that follow where they were"}},
      {"steps after the last note", std::string(kDefinition) + "EK1 c d >> EKOF\n",
       {"2:1: after echo block EK1 the music stands 2 octaves lower than the block's own notes "
        "leave it; add \">>\" after \"EKOF\" to keep the notes that follow where they were"}},
      {"style 3 ends on the last note", "@EK1 = { 8 16 v12 v6 @1 @2 3 }\nEK1 c d > e EKOF\n", {}},
      {"style 2 ends on the last echo", "@EK1 = { 8 16 v12 v6 @1 @2 2 }\nEK1 c < d EKOF\n",
       {"2:1: after echo block EK1 the music stands 1 octave higher than the block's own notes "
        "leave it; add \"<\" after \"EKOF\" to keep the notes that follow where they were"}},
      // After "o4" the rendering still steps up from where its last echo
      // left it, so "e" and all that follows sound an octave higher.
      {"an octave command", std::string(kDefinition) + "EK1 c > d o4 e EKOF\n",
       {"2:1: after echo block EK1 the music stands 1 octave higher than the block's own notes "
        "leave it; add \"<\" after \"EKOF\" to keep the notes that follow where they were"}},
      {"counted from an octave command", std::string(kDefinition) + "EK1 c > d < o4 e EKOF\n", {}},
      {"many octaves", std::string(kDefinition) + "EK1 c" + std::string(12, '>') + " EKOF\n",
       {"2:1: after echo block EK1 the music stands 12 octaves lower than the block's own notes "
        "leave it; add 12 \">\" after \"EKOF\" to keep the notes that follow where they were"}},
  });
}

TEST(SongWarningsTest, Definitions) {
  expectWarnings({
      {"a number outside the table", "; top\n  @EK128 = { 8 }\n",
       {"2:3: definition number 128 is outside 0 to 127; the definition is ignored"}},
      {"a negative number", "@EK-1 = { 8 }\n",
       {"1:1: definition number -1 is outside 0 to 127; the definition is ignored"}},
      {"a number too long for 32 bits", "@EK99999999999 = { 8 }\n",
       {"1:1: definition number 99999999999 is outside 0 to 127; the definition is ignored"}},
      {"no closing brace", "@EK1 = { 8 16 v12 v6\nA c d\n",
       {"1:1: definition 1 has no \"}\" on its line, so its field echovol took in a line end and "
        "what follows: \"v6\\nA\"; end the definition with \"}\""}},
      {"no closing brace, with an echo mode taken from the next line",
       "@EK1 = { 8 16 v12 v6\nEK1 c d e EKOF\n",
       {"1:1: definition 1 has no \"}\" on its line, so its field echovol took in a line end and "
        "what follows: \"v6\\nEK1\"; end the definition with \"}\"",
        "1:1: definition 1: echo mode \"e\" is not 1, 2 or 3; style 1 is used",
        "2:1: the expansion of echo block EK1 writes \"EK1\", which is left as it stands: an "
        "expansion is never expanded again"}},
      {"an echo mode of 0", "@EK1 = { 8 16 v12 v6 @1 @2 0 }\n",
       {"1:1: definition 1: echo mode \"0\" is not 1, 2 or 3; style 1 is used"}},
      {"echo modes 1, 2 and 3", "@EK1 = { 8 16 v12 v6 @1 @2 1 }\n@EK2 = { 8 16 v12 v6 @1 @2 2 }\n"
                                "@EK3 = { 8 16 v12 v6 @1 @2 3 }\n",
       {}},
      {"defined twice", "@EK1 = { 8 }\n; again\n@EK1 = { 4 }\n",
       {"3:1: definition 1 is defined again; it replaces the one at line 1, column 1"}},
  });
}

TEST(SongWarningsTest, ExpansionsThatWriteAnOpening) {
  expectWarnings({
      {"an opening in an echo volume", "EK1 c EKOF\n@EK1 = { 8 16 v12 EK2 }\n",
       {"1:1: the expansion of echo block EK1 writes \"EK2\", which is left as it stands: an "
        "expansion is never expanded again",
        "2:19: echo block EK2 is never closed: no \"EKOF\" follows it; it is left as written"}},
  });
}

TEST(SongWarningsTest, PlacesCountBytesAndLineFeeds) {
  expectWarnings({
      {"CR LF line ends", "@EK1 = { 8 16 v12 v6 @1 @2 }\r\n\r\nA\tEK0 r\r\n",
       {"3:3: \"EK0\" opens no echo block (block numbers start at 1); it is left as written"}},
      {"the last line without a line end", std::string(kDefinition) + "A c\nA EK5 c EKOF",
       {"3:3: echo block EK5 uses definition 5, which no \"@EK\" defines; it is expanded with "
        "empty fields"}},
      {"in the order of the file", "EK2 c EKOF\n@EK1 = { 8 }\n@EK1 = { 8 }\n",
       {"1:1: echo block EK2 uses definition 2, which no \"@EK\" defines; it is expanded with "
        "empty fields",
        "3:1: definition 1 is defined again; it replaces the one at line 2, column 1"}},
  });
}

TEST(SongWarningsTest, WarningsChangeNothingInTheResult) {
  const std::string song = "@EK1 = { 8 16 v12 v6\nEK1 c d EK0 EK2 e EKOF\n@EK300 = {}\n";
  ExpansionSettings settings;
  settings.collectWarnings = true;
  const SongExpansion warned = expandSong(song, settings);
  const SongExpansion silent = expandSong(song);
  EXPECT_FALSE(warned.warnings.empty());
  EXPECT_TRUE(silent.warnings.empty());
  EXPECT_EQ(warned.text, silent.text);
}

}  // namespace
}  // namespace quilvane
