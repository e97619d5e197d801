// The song-file interface on Linux, driven through the moments that the
// end-to-end tests can only hit by chance: what happens to the song between
// the read and the write.

#include "driver/song_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace quilvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kChanged = "the song changed on disk while it was expanded";

std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class SongFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "song_file_test_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

// Whatever happens to the song between the read and the write, the write
// puts nothing on disk and says the song changed.
TEST_F(SongFileTest, ChangesBetweenReadAndWriteStopTheWrite) {
  struct Change {
    const char* name;
    std::function<void(const fs::path& song, const fs::path& folder)> make;
    std::string expected;  // what the song's name must hold afterwards
  };
  const Change changes[] = {
      // Kernels without fine time stamps give a file saved within the same
      // tick the same time, so these saves wait a tick first.
      {"saved in place, same size",
       [](const fs::path& song, const fs::path&) {
         ::usleep(20000);
         writeFile(song, "EDIT!");
       },
       "EDIT!"},
      {"saved in place, longer",
       [](const fs::path& song, const fs::path&) {
         ::usleep(20000);
         writeFile(song, "EDITED, LONGER");
       },
       "EDITED, LONGER"},
      {"saved by renaming a new file over it",
       [](const fs::path& song, const fs::path& folder) {
         writeFile(folder / "new", "RENAME");
         fs::rename(folder / "new", song);
       },
       "RENAME"},
      {"swapped for a link",
       [](const fs::path& song, const fs::path& folder) {
         writeFile(folder / "other", "OTHER!");
         fs::create_symlink("other", folder / "link");
         fs::rename(folder / "link", song);
       },
       "OTHER!"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    const fs::path song = folder_ / "song.mml";
    writeFile(song, "@EK1 ");
    Result<SongText> read = readSongFile(systemFileSystem(), song.string());
    ASSERT_TRUE(read) << sentenceOf(read.failure());
    change.make(song, folder_);

    const FileWrite written = replaceSongFile(systemFileSystem(), read->file, "NEW TEXT", ";trailer");
    EXPECT_FALSE(written);
    EXPECT_EQ(sentenceOf(written.failure()), kChanged);
    EXPECT_EQ(written.failure().state, FileState::notWritten);
    EXPECT_EQ(contentsOf(song), change.expected);
    if (fs::exists(folder_ / "other")) {
      EXPECT_EQ(contentsOf(folder_ / "other"), "OTHER!");
    }
    fs::remove_all(folder_);
    fs::create_directory(folder_);
  }
}

// The folder is held from the read on: a song whose folder is renamed away
// is replaced where it went, and a new folder of the old name is left alone.
TEST_F(SongFileTest, TheFolderThatWasReadIsTheFolderWritten) {
  fs::create_directory(folder_ / "songs");
  writeFile(folder_ / "songs" / "song.mml", "OLD");
  Result<SongText> read = readSongFile(systemFileSystem(), (folder_ / "songs" / "song.mml").string());
  ASSERT_TRUE(read) << sentenceOf(read.failure());
  fs::rename(folder_ / "songs", folder_ / "moved");
  fs::create_directory(folder_ / "songs");
  writeFile(folder_ / "songs" / "song.mml", "OLD");

  const FileWrite written = replaceSongFile(systemFileSystem(), read->file, "NEW", ";t");
  ASSERT_TRUE(written) << sentenceOf(written.failure());
  EXPECT_EQ(contentsOf(folder_ / "moved" / "song.mml"), "NEW;t");
  EXPECT_EQ(contentsOf(folder_ / "songs" / "song.mml"), "OLD");
}

// A song that was not read has nothing to replace.
TEST_F(SongFileTest, NoSongNoWrite) {
  const FileWrite written = replaceSongFile(systemFileSystem(), SongFile(), "NEW", ";t");
  EXPECT_FALSE(written);
  EXPECT_EQ(written.failure().state, FileState::unchanged);
}

// The names that lead to the song, and those that do not.
TEST_F(SongFileTest, IsSongFileByAnyPath) {
  writeFile(folder_ / "song.mml", "SONG");
  writeFile(folder_ / "copy.mml", "SONG");
  fs::create_hard_link(folder_ / "song.mml", folder_ / "second_name.mml");
  fs::create_symlink("song.mml", folder_ / "link.mml");
  fs::create_directory(folder_ / "sub");
  Result<SongText> read = readSongFile(systemFileSystem(), (folder_ / "song.mml").string());
  ASSERT_TRUE(read);

  EXPECT_TRUE(isSongFile(systemFileSystem(), read->file, (folder_ / "song.mml").string()));
  EXPECT_TRUE(isSongFile(systemFileSystem(), read->file, (folder_ / "sub" / ".." / "song.mml").string()));
  EXPECT_TRUE(isSongFile(systemFileSystem(), read->file, (folder_ / "second_name.mml").string()));
  EXPECT_TRUE(isSongFile(systemFileSystem(), read->file, (folder_ / "link.mml").string()));
  EXPECT_FALSE(isSongFile(systemFileSystem(), read->file, (folder_ / "copy.mml").string()));
  EXPECT_FALSE(isSongFile(systemFileSystem(), read->file, (folder_ / "missing.mml").string()));
  EXPECT_FALSE(isSongFile(systemFileSystem(), SongFile(), (folder_ / "song.mml").string()));
}

// Names that do not lead to a regular file cannot be opened, and say why.
TEST_F(SongFileTest, NamesThatDoNotOpen) {
  writeFile(folder_ / "song.mml", "SONG");
  fs::create_symlink("loop2", folder_ / "loop1");
  fs::create_symlink("loop1", folder_ / "loop2");
  fs::create_symlink("nowhere.mml", folder_ / "dangling.mml");
  const struct {
    std::string name;
    std::string message;
  } cases[] = {
      {"", "No such file or directory"},
      {(folder_ / "missing.mml").string(), "No such file or directory"},
      {(folder_ / "dangling.mml").string(), "No such file or directory"},
      {(folder_ / "loop1").string(), "Too many levels of symbolic links"},
      {(folder_ / "song.mml" / "more").string(), "Not a directory"},
      {(folder_ / "song.mml").string() + "/", "Not a directory"},
      {folder_.string() + "/.", "is a folder"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const Result<SongText> read = readSongFile(systemFileSystem(), test.name);
    EXPECT_EQ(read.kind(), FailureKind::notOpened);
    EXPECT_EQ(sentenceOf(read.failure()), test.message);
  }
}

}  // namespace
}  // namespace quilvane
