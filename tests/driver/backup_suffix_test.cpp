/*
 * Turns backup requests into file name endings in two steps: a method word becomes a
 * BackupControl, then that control, the simple suffix, the song's name and the folder's names give
 * the suffix to append. Both steps are checked by tables whose rows do not depend on one another.
 * A folder is just a list of names, so the rows need no files on disk.
 */
#include "driver/backup_suffix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quilvane {
namespace {

TEST(BackupSuffixTest, NamesControlsAsGnuToolsDo) {
  const struct {
    const char* word;
    // Empty where the word must be refused. The start of a word counts when one method word fits
    // it: "ne" begins only "never" and so gives simple. "numbers" runs past its word, and capitals
    // do not match.
    std::optional<BackupControl> control;
  } cases[] = {
      {"none", BackupControl::none},         {"off", BackupControl::none},
      {"simple", BackupControl::simple},     {"never", BackupControl::simple},
      {"existing", BackupControl::existing}, {"nil", BackupControl::existing},
      {"numbered", BackupControl::numbered}, {"t", BackupControl::numbered},
      {"nu", BackupControl::numbered},       {"ex", BackupControl::existing},
      {"s", BackupControl::simple},          {"ne", BackupControl::simple},
      {"no", BackupControl::none},           {"ni", BackupControl::existing},
      {"n", std::nullopt},  // none, never, nil and numbered
      {"", std::nullopt},                    {"numbers", std::nullopt},
      {"NUMBERED", std::nullopt},            {".orig", std::nullopt},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(backupControlNamed(test.word), test.control) << '"' << test.word << '"';
  }
}

TEST(BackupSuffixTest, SuffixFromControlAndFolder) {
  const struct {
    BackupControl control;
    std::vector<std::string> folder;
    // Empty for no backup. The 30-digit row is past what a 64-bit integer holds, so adding one has
    // to carry through the digits themselves: a final 899 becomes 900.
    std::string suffix;
  } cases[] = {
      {BackupControl::none, {"song.mml.~4~"}, ""},
      {BackupControl::simple, {"song.mml.~4~"}, ".orig"},
      // Numbered: one past the highest, whatever the order or the gaps.
      {BackupControl::numbered, {}, ".~1~"},
      {BackupControl::numbered, {"song.mml", "song.mml.orig"}, ".~1~"},
      {BackupControl::numbered, {"song.mml.~1~"}, ".~2~"},
      {BackupControl::numbered, {"song.mml.~9~", "song.mml.~2~", "song.mml.~10~"}, ".~11~"},
      {BackupControl::numbered, {"song.mml.~99~"}, ".~100~"},
      {BackupControl::numbered, {"song.mml.~123456789012345678901234567899~"},
       ".~123456789012345678901234567900~"},
      // Only names of this file, with a number of digits that does not start
      // with 0, count.
      {BackupControl::numbered, {"other.mml.~7~", "song.mml.~0~", "song.mml.~05~",
                                 "song.mml.~~", "song.mml.~3", "song.mml.~3x~", "xsong.mml.~8~",
                                 "song.mml~.~6~", "song.mm.~5~"},
       ".~1~"},
      {BackupControl::numbered, {"song.mml.~3~.~9~"}, ".~1~"},
      // Existing: numbered once there is a numbered backup, else simple.
      {BackupControl::existing, {"song.mml", "other.mml.~2~"}, ".orig"},
      {BackupControl::existing, {"song.mml", "song.mml.~2~"}, ".~3~"},
  };
  for (const auto& test : cases) {
    // Every row carries ".orig", so a numbered row also shows that the simple suffix is left out.
    const BackupRequest request{test.control, ".orig"};
    // Used only to tell the rows apart when one fails.
    std::string folder;
    for (const std::string& name : test.folder) folder += name + " ";
    EXPECT_EQ(backupSuffix(request, "song.mml", test.folder), test.suffix) << folder;
  }
}

}  // namespace
}  // namespace quilvane
