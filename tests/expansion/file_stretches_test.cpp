// The map of the file's own bytes in an expanded song, which --diff reads.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/song_expansion.h"
#include "reference/song_generator.h"
#include "support/text_dump.h"

namespace quilvane {
namespace {

// Writes each stretch as textStart<fileStart+length, separated by spaces: "31<32+3" says that
// three bytes at text offset 31 come from file offset 32. No stretches give an empty string.
std::string dumpStretches(const std::vector<SourceBuffer::FileStretch>& stretches) {
  std::string dump;
  for (const SourceBuffer::FileStretch& stretch : stretches) {
    if (!dump.empty()) dump += ' ';
    dump += std::to_string(stretch.textStart) + "<" + std::to_string(stretch.fileStart) + "+" +
            std::to_string(stretch.length);
  }
  return dump;
}

// The map has to be requested through the settings; with the default ones fileStretches stays
// empty.
Result<SongExpansion> expandWithMap(const std::string& song) {
  ExpansionSettings settings;
  settings.mapFileBytes = true;
  return expandSong(song, settings);
}

TEST(FileStretchesTest, WhereTheFileBytesStand) {
  struct Case {
    const char* name;
    std::string song;
    std::string stretches;  // textStart<fileStart+length
  };
  // In the block between file text, the first 22 bytes stay in place, then the 10 bytes of "EK1 c
  // EKOF" give way to a 9-byte rendering, so the rest moves from file offset 32 to text offset 31.
  // In the last row the second opening is used up as a four-byte closing, "EK1 ", which is why the
  // file's text resumes at 21, with "d".
  const Case cases[] = {
      {"no @EK: the whole file", "EK1 c EKOF\n", "0<0+11"},
      {"an empty file", "", ""},
      {"definitions only: kept in place, ;;; included", "@EK1 = {8}\nc\n", "0<0+13"},
      {"a block between file text", "@EK1 = {8 16 v1 v2}\nA EK1 c EKOF r\n",
       "0<0+22 31<32+3"},
      {"two blocks on a line", "@EK1 = {8}\nEK1 c EKOF EK1 d EKOF\n", "0<0+11 14<21+1 18<32+1"},
      {"a block closed by another's opening: the rest stays the file's",
       "@EK1 = {8}\nEK1 c EK1 d EKOF\n", "0<0+11 14<21+7"},
  };
  for (const Case& row : cases) {
    const Result<SongExpansion> expansion = expandWithMap(row.song);
    ASSERT_TRUE(expansion) << row.name;
    EXPECT_EQ(dumpStretches(expansion->fileStretches), row.stretches)
        << row.name << ": " << testing::visible(expansion->text);
  }
  EXPECT_TRUE(expandSong("@EK1 = {8}\n")->fileStretches.empty()) << "only when asked for";
}

// On generated songs: the stretches lie in order in both texts, and hold the
// file's bytes, except where a definition's "@EK" became ";;;".
TEST(FileStretchesTest, GeneratedSongsMapTheirOwnBytes) {
  // The seed alone picks the song, so the number in a failure message is enough to generate it
  // again.
  for (std::uint32_t seed = 1; seed <= 3000; ++seed) {
    const std::string song = reference::generateSong(seed);
    const Result<SongExpansion> expansion = expandWithMap(song);
    // A generated song may begin with the bytes of UTF-16's mark: refused.
    if (startsWithUtf16Mark(song)) {
      EXPECT_FALSE(expansion) << "seed " << seed;
      continue;
    }
    ASSERT_TRUE(expansion) << "seed " << seed;
    const std::string_view text = expansion->text.view();
    // Ends of the previous stretch in the text and in the file. A start may equal them, since
    // stretches may touch, but a smaller one would mean an overlap or a wrong order.
    int64_t textEnd = 0;
    int64_t fileEnd = 0;
    for (const SourceBuffer::FileStretch& stretch : expansion->fileStretches) {
      ASSERT_GT(stretch.length, 0) << "seed " << seed;
      ASSERT_GE(stretch.textStart, textEnd) << "seed " << seed;
      ASSERT_GE(stretch.fileStart, fileEnd) << "seed " << seed;
      textEnd = stretch.textStart + stretch.length;
      fileEnd = stretch.fileStart + stretch.length;
      // Both ends are checked before the byte loop, which indexes the text and the song without
      // checks of its own; a failed ASSERT leaves the test first.
      ASSERT_LE(textEnd, static_cast<int64_t>(text.size())) << "seed " << seed;
      ASSERT_LE(fileEnd, static_cast<int64_t>(song.size())) << "seed " << seed;
      for (int64_t offset = 0; offset < stretch.length; ++offset) {
        const int64_t fileAt = stretch.fileStart + offset;
        const char kept = text[static_cast<size_t>(stretch.textStart + offset)];
        if (kept == song[static_cast<size_t>(fileAt)]) continue;
        // Only the three bytes of an "@EK" change, and into ";;;".
        bool inDefinitionKeyword = false;
        // The changed byte may be any of the three in "@EK", so the keyword is looked for at each
        // start that would cover it: for file offset 12 these are 10, 11 and 12. Starts before the
        // file are skipped, as a negative one would turn into a huge size_t. Near the file's end
        // compare sees fewer than three bytes and finds no match.
        for (int64_t start = fileAt - 2; start <= fileAt; ++start) {
          if (start >= 0 && song.compare(static_cast<size_t>(start), 3, "@EK") == 0) {
            inDefinitionKeyword = true;
          }
        }
        ASSERT_TRUE(inDefinitionKeyword && kept == ';')
            << "seed " << seed << ": file offset " << fileAt << " of " << testing::visible(song);
      }
    }
  }
}

}  // namespace
}  // namespace quilvane
