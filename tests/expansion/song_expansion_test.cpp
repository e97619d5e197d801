#include "analysis/song_expansion.h"

#include <gtest/gtest.h>

#include <string>

#include "support/text_dump.h"

namespace quilvane {
namespace {

constexpr const char* kFirstDefinition = "@EK1 = { 8 16 v12 v6 @1 @2 }\n";
constexpr const char* kFirstComment = ";;;1 = { 8 16 v12 v6 @1 @2 }\n";

struct SongCase {
  const char* name;
  std::string song;
  std::string expanded;
};

void expectExpansions(const SongCase* begin, const SongCase* end) {
  for (const SongCase* row = begin; row != end; ++row) {
    const Result<SongExpansion> expansion = expandSong(row->song);
    ASSERT_TRUE(expansion) << row->name << ": " << expansion.failure().reason;
    EXPECT_TRUE(expansion->foundDefinition) << row->name;
    EXPECT_EQ(testing::visible(expansion->text), testing::visible(row->expanded)) << row->name;
  }
}

TEST(ExpandSongTest, WholeSongs) {
  const SongCase cases[] = {
      {"one definition, one block", std::string(kFirstDefinition) + "EK1 c d > e EKOF\n",
       std::string(kFirstComment) + "v12@1c8v6@2c16v12@1d8v6@2c16>v12@1e8<v6@2d16\n"},
      {"two blocks, two styles",
       std::string(kFirstDefinition) + "@EK2 = { 4 8 v15 v10 @3 @4 3 }\nEK1 c d EKOF\nEK2 e EKOF\n",
       std::string(kFirstComment) +
           ";;;2 = { 4 8 v15 v10 @3 @4 3 }\nv12@1c8v6@2c16v12@1d8v6@2c16\nv15@3e4@4v10<e8>\n"},
      {"definitions without blocks", "; song\r\n@EK3 = { 8 }\r\nA c d e\r\n",
       "; song\r\n;;;3 = { 8 }\r\nA c d e\r\n"},
      {"a definition after its block", "EK1 c EKOF\n@EK1 = {8 16 v12 v6}\n",
       "v12c8v6c16\n;;;1 = {8 16 v12 v6}\n"},
      {"a block inside a comment", std::string(kFirstDefinition) + "; EK1 c EKOF\n",
       std::string(kFirstComment) + "; v12@1c8v6@2c16\n"},
      {"EK0 opens nothing", std::string(kFirstDefinition) + "EK0 c EKOF\n",
       std::string(kFirstComment) + "EK0 c EKOF\n"},
      {"an undefined number", std::string(kFirstDefinition) + "EK5 c d EKOF\n",
       std::string(kFirstComment) + "cc" + "dc\n"},
      {"closed by another opening", std::string(kFirstDefinition) + "EK1 c d EK2 e f EKOF\n",
       std::string(kFirstComment) + "v12@1c8v6@2c16v12@1d8v6@2c16e f EKOF\n"},
      {"a block over two lines", std::string(kFirstDefinition) + "EK1 c d\ne EKOF x\n",
       std::string(kFirstComment) + "v12@1c8v6@2c16v12@1d8v6@2c16v12@1e8v6@2d16 x\n"},
      {"a block over CR LF lines", std::string(kFirstDefinition) + "EK1 c\r\nd EKOF\r\n",
       std::string(kFirstComment) + "v12@1c8v6@2c16 \r\n v12@1d8v6@2c16\r\n"},
      {"NUL bytes and high bytes pass through",
       std::string(kFirstDefinition) + std::string("\0\xff EK1 c EKOF \0", 16),
       std::string(kFirstComment) + std::string("\0\xff v12@1c8v6@2c16 \0", 20)},
      {"an empty block", std::string(kFirstDefinition) + "a EK1 EKOF b",
       std::string(kFirstComment) + "a  b"},
      {"an empty block with equal timbres", "@EK1 = { 8 16 v12 v6 @1 @1 }\na EK1 EKOF b",
       ";;;1 = { 8 16 v12 v6 @1 @1 }\na @1 b"},
      {"a block of non-notes", std::string(kFirstDefinition) + "EK1 r l8 EKOF",
       std::string(kFirstComment) + " r  l8 "},
  };
  expectExpansions(std::begin(cases), std::end(cases));
}

TEST(ExpandSongTest, BlocksThatCannotBeCompletedStayAsWritten) {
  const SongCase cases[] = {
      {"no closing", std::string(kFirstDefinition) + "EK1 c d e\n",
       std::string(kFirstComment) + "EK1 c d e\n"},
      {"no space after the number", std::string(kFirstDefinition) + "EK1\tc",
       std::string(kFirstComment) + "EK1\tc"},
      {"the text ends with the opening", std::string(kFirstDefinition) + "EK1",
       std::string(kFirstComment) + "EK1"},
      {"an earlier block is still expanded",
       std::string(kFirstDefinition) + "EK1 c EKOF\nEK1 d e\n",
       std::string(kFirstComment) + "v12@1c8v6@2c16\nEK1 d e\n"},
  };
  expectExpansions(std::begin(cases), std::end(cases));
}

TEST(ExpandSongTest, ExpansionsNeverExpandThemselves) {
  const SongCase cases[] = {
      // The definition has no "}", so its echo volume takes in the next
      // line's "EK1"; every echo then writes an opening, which stays.
      {"an opening in an echo volume", "@EK1 = { 8 16 v12 v6\nEK1 c d e EKOF\n",
       ";;;1 = { 8 16 v12 v6\nv12cc8v6\nEK1dc16v12cd8v6\nEK1dc16v12ce8v6\nEK1dd16\n"},
      // The opening in the rendering stays; the one in the definition line
      // is the file's own and opens a block that finds no closing.
      {"an opening in a main volume", "EK1 c EKOF\n@EK1 = { 8 16 EK1 v6 }\n",
       "EK1c8v6c16\n;;;1 = { 8 16 EK1 v6 }\n"},
      // The file's own "EK" and a rendering that begins with a digit form a
      // new opening; its "E" is the file's own, so it is expanded.
      {"the file's own EK before a rendering", "@EK1 = { 8 16 1 }\nEKEK1 c EKOF x EKOF\n",
       ";;;1 = { 8 16 1 }\n x \n"},
      // The file's "E" and a rendering that begins with "K1" form an opening
      // whose block ends inside that rendering; the rest of it stays.
      {"a block ending inside a rendering", "@EK1 = { 8 16 K1 EKOF }\nEEK1 c r d EKOF\n",
       ";;;1 = { 8 16 K1 EKOF }\n r  K1 K1d8EKOFd16 8 c16\n"},
  };
  expectExpansions(std::begin(cases), std::end(cases));
}

TEST(ExpandSongTest, ASongWithoutDefinitionsIsLeftAlone) {
  for (const char* song : {"", "EK1 c d EKOF\n", "@ek1 = {8 16}\nEK1 c EKOF"}) {
    const Result<SongExpansion> expansion = expandSong(song);
    EXPECT_TRUE(expansion);
    EXPECT_FALSE(expansion->foundDefinition) << song;
    EXPECT_EQ(expansion->text, song);
  }
}

// The keyword alone tells, before expanding, whether a definition is found.
TEST(ExpandSongTest, TheKeywordTellsWhetherADefinitionIsFound) {
  for (const std::string song : {"", "c d e", "@EK1 = { 8 16 v12 v6 @1 @2 }\nEK1 c EKOF\n",
                                 "title \"@EK\" only", "@E K1 = { }", "@ek1 = { 8 }", "x@EK"}) {
    EXPECT_EQ(holdsDefinitionKeyword(song), expandSong(song)->foundDefinition) << song;
  }
}

TEST(ExpandSongTest, ASecondRunFindsNothingToDo) {
  const Result<SongExpansion> first = expandSong(std::string(kFirstDefinition) + "EK1 c EKOF\n");
  ASSERT_TRUE(first->foundDefinition);
  const Result<SongExpansion> second = expandSong(first->text.toString());
  EXPECT_FALSE(second->foundDefinition);
  EXPECT_EQ(second->text, first->text);
}

// A song saved as UTF-16 has a 0 byte after every ASCII one, so no
// definition could ever be found in it: it is refused with its reason, with
// warnings or without. UTF-8, with its mark or without, is read as bytes.
TEST(ExpandSongTest, RefusesASongInUtf16) {
  const std::string definition = std::string(kFirstDefinition) + "EK1 c EKOF\n";
  struct EncodingCase {
    const char* name;
    std::string song;
    bool refused;
  };
  const EncodingCase cases[] = {
      {"UTF-16, little-endian", std::string("\xFF\xFE@\0E\0K\0""1\0", 10), true},
      {"UTF-16, big-endian", std::string("\xFE\xFF\0@\0E\0K\0""1", 10), true},
      {"the mark alone", "\xFF\xFE", true},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + definition, false},
      {"one byte of a mark", "\xFF" + definition, false},
      {"the mark later in the song", definition + "\xFF\xFE", false},
      {"the empty song", "", false},
  };
  for (const EncodingCase& row : cases) {
    for (const bool collectWarnings : {false, true}) {
      const Result<SongExpansion> expansion = expandSong(row.song, {.collectWarnings = collectWarnings});
      EXPECT_EQ(static_cast<bool>(expansion), !row.refused) << row.name;
      if (row.refused) {
        EXPECT_EQ(expansion.failure().reason,
                  "the song is in UTF-16 (it begins with a UTF-16 byte-order mark), which quilvane "
                  "does not read; save it as UTF-8 or ASCII")
            << row.name;
        // Refused, it gives no expansion at all (no text, no warnings): the
        // result holds only the failure, as checked above.
      }
    }
  }
  const Result<SongExpansion> marked = expandSong("\xEF\xBB\xBF" + definition);
  EXPECT_EQ(testing::visible(marked->text), testing::visible("\xEF\xBB\xBF" + std::string(kFirstComment) +
                                                            "v12@1c8v6@2c16\n"));
}

TEST(ExpandSongTest, FailsRatherThanPassTheLengthLimit) {
  const std::string song = std::string(kFirstDefinition) + "EK1 c d e f g EKOF\n";
  const Result<SongExpansion> tooLong = expandSong(song, {.maximumTextLength = 60});
  EXPECT_FALSE(tooLong);
  EXPECT_NE(tooLong.failure().reason.find("would reach 61 bytes"), std::string::npos)
      << tooLong.failure().reason;

  const Result<SongExpansion> exact = expandSong(song);
  ASSERT_TRUE(exact);
  const int64_t length = static_cast<int64_t>(exact->text.size());
  EXPECT_TRUE(expandSong(song, {.maximumTextLength = length}));
  EXPECT_FALSE(expandSong(song, {.maximumTextLength = length - 1}));

  EXPECT_FALSE(expandSong(song, {.maximumTextLength = static_cast<int64_t>(song.size()) - 1}));
}

}  // namespace
}  // namespace quilvane
