// The song-file interface on Windows, driven through what the end-to-end
// tests cannot reach on purpose: the song changing between the read and the
// write, attributes, second names and the spellings of one name.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/song_file.h"
#include "driver/windows/windows_system.h"

namespace quilvane {
namespace {

constexpr std::string_view kChanged = "the song changed on disk while it was expanded";

std::string contentsOf(const std::string& path) {
  const HANDLE file = ::CreateFileW(wideText(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(missing)";
  std::string bytes(4096, '\0');
  DWORD got = 0;
  ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  ::CloseHandle(file);
  bytes.resize(got);
  return bytes;
}

void writeFile(const std::string& path, std::string_view bytes) {
  const HANDLE file = ::CreateFileW(wideText(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
}

DWORD attributesOf(const std::string& path) { return ::GetFileAttributesW(wideText(path).c_str()); }

class SongFileWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temporary[MAX_PATH + 1];
    ASSERT_GT(::GetTempPathW(MAX_PATH + 1, temporary), 0u);
    for (unsigned attempt = 0; folder_.empty(); ++attempt) {
      const std::wstring candidate = std::wstring(temporary) + L"song_file_test_" +
                                     std::to_wstring(::GetCurrentProcessId()) + L"_" +
                                     std::to_wstring(attempt);
      if (::CreateDirectoryW(candidate.c_str(), nullptr)) folder_ = utf8Text(candidate) + "\\";
      ASSERT_LT(attempt, 100u);
    }
  }
  void TearDown() override {
    // Every file the tests make, by name, then the folder.
    for (const char* name : {"song.mml", "new", "copy.mml", "second.mml", "song.mml.orig",
                             "\xE6\x9B\xB2 \xC3\xA9t\xC3\xA9.mml"}) {
      ::SetFileAttributesW(wideText(folder_ + name).c_str(), FILE_ATTRIBUTE_NORMAL);
      ::DeleteFileW(wideText(folder_ + name).c_str());
    }
    ::RemoveDirectoryW(wideText(folder_ + "sub").c_str());
    EXPECT_TRUE(::RemoveDirectoryW(wideText(folder_).c_str())) << "a file was left in " << folder_;
  }

  std::string folder_;
};

// Whatever happens to the song between the read and the write, the write
// puts nothing on disk and says the song changed.
TEST_F(SongFileWindowsTest, ChangesBetweenReadAndWriteStopTheWrite) {
  const std::string song = folder_ + "song.mml";
  const struct {
    const char* name;
    void (*make)(const std::string& song, const std::string& folder);
    const char* expected;  // what the song's name must hold afterwards
  } changes[] = {
      // The time of the last write may be coarse, so a save of the same size
      // waits a tick first.
      {"saved in place, same size",
       [](const std::string& song, const std::string&) {
         ::Sleep(30);
         writeFile(song, "EDIT!");
       },
       "EDIT!"},
      {"saved in place, longer",
       [](const std::string& song, const std::string&) { writeFile(song, "EDITED, LONGER"); },
       "EDITED, LONGER"},
      {"saved by renaming a new file over it",
       [](const std::string& song, const std::string& folder) {
         writeFile(folder + "new", "RENAME");
         ASSERT_TRUE(::MoveFileExW(wideText(folder + "new").c_str(), wideText(song).c_str(),
                                   MOVEFILE_REPLACE_EXISTING));
       },
       "RENAME"},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    writeFile(song, "@EK1 ");
    Result<SongText> read = readSongFile(systemFileSystem(), song);
    ASSERT_TRUE(read) << sentenceOf(read.failure());
    change.make(song, folder_);

    const FileWrite written = replaceSongFile(systemFileSystem(), read->file, "NEW TEXT", ";trailer");
    EXPECT_FALSE(written);
    EXPECT_EQ(sentenceOf(written.failure()), kChanged);
    EXPECT_EQ(written.failure().state, FileState::notWritten);
    EXPECT_EQ(contentsOf(song), change.expected);
  }
}

// The song is replaced whole; what the user set of its attributes stays, a
// read-only song is refused, and a backup keeps the old contents.
TEST_F(SongFileWindowsTest, AttributesReadOnlyAndBackups) {
  const std::string song = folder_ + "song.mml";
  writeFile(song, "OLD");
  ASSERT_TRUE(::SetFileAttributesW(wideText(song).c_str(), FILE_ATTRIBUTE_HIDDEN));
  Result<SongText> read = readSongFile(systemFileSystem(), song);
  ASSERT_TRUE(read) << sentenceOf(read.failure());
  EXPECT_EQ(read->text, "OLD");
  FileWrite written = replaceSongFile(systemFileSystem(), read->file, "NEW", ";t", ".orig");
  ASSERT_TRUE(written) << sentenceOf(written.failure());
  EXPECT_EQ(contentsOf(song), "NEW;t");
  EXPECT_EQ(contentsOf(song + ".orig"), "OLD");
  EXPECT_NE(attributesOf(song) & FILE_ATTRIBUTE_HIDDEN, 0u);

  ASSERT_TRUE(::SetFileAttributesW(wideText(song).c_str(), FILE_ATTRIBUTE_READONLY));
  read = readSongFile(systemFileSystem(), song);
  ASSERT_TRUE(read) << sentenceOf(read.failure());
  written = replaceSongFile(systemFileSystem(), read->file, "NEWER", ";t", ".orig");
  EXPECT_FALSE(written);
  EXPECT_EQ(sentenceOf(written.failure()), "the file is read-only");
  EXPECT_EQ(written.failure().state, FileState::unchanged);
  EXPECT_EQ(contentsOf(song), "NEW;t");
  EXPECT_EQ(contentsOf(song + ".orig"), "OLD");

  // -o onto a read-only file is refused the same way.
  written = writeOutputFile(systemFileSystem(), song, "OUT", ";t");
  EXPECT_FALSE(written);
  EXPECT_EQ(sentenceOf(written.failure()), "the file is read-only");
  EXPECT_EQ(contentsOf(song), "NEW;t");
}

// -o makes a new file, named in any script, or replaces one; a folder is
// refused.
TEST_F(SongFileWindowsTest, OutputFiles) {
  const std::string named = folder_ + "\xE6\x9B\xB2 \xC3\xA9t\xC3\xA9.mml";  // "曲 été.mml"
  FileWrite written = writeOutputFile(systemFileSystem(), named, "FIRST", ";t");
  ASSERT_TRUE(written) << sentenceOf(written.failure());
  EXPECT_EQ(contentsOf(named), "FIRST;t");
  written = writeOutputFile(systemFileSystem(), named, "SECOND", ";t");
  ASSERT_TRUE(written) << sentenceOf(written.failure());
  EXPECT_EQ(contentsOf(named), "SECOND;t");
  const Result<SongText> read = readSongFile(systemFileSystem(), named);
  ASSERT_TRUE(read) << sentenceOf(read.failure());
  EXPECT_EQ(read->text, "SECOND;t");

  ASSERT_TRUE(::CreateDirectoryW(wideText(folder_ + "sub").c_str(), nullptr));
  written = writeOutputFile(systemFileSystem(), folder_ + "sub", "NO", ";t");
  EXPECT_FALSE(written);
  EXPECT_EQ(sentenceOf(written.failure()), "is a folder");
}

// The names that lead to the song, however they are spelt, and those that
// do not.
TEST_F(SongFileWindowsTest, IsSongFileByAnySpelling) {
  writeFile(folder_ + "song.mml", "SONG");
  writeFile(folder_ + "copy.mml", "SONG");
  ASSERT_TRUE(::CreateHardLinkW(wideText(folder_ + "second.mml").c_str(),
                                wideText(folder_ + "song.mml").c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(wideText(folder_ + "sub").c_str(), nullptr));
  Result<SongText> read = readSongFile(systemFileSystem(), folder_ + "song.mml");
  ASSERT_TRUE(read);

  std::string forwardSlashes = folder_ + "song.mml";
  for (char& letter : forwardSlashes) {
    if (letter == '\\') letter = '/';
  }
  EXPECT_TRUE(isSongFile(systemFileSystem(), read->file, folder_ + "song.mml"));
  EXPECT_TRUE(isSongFile(systemFileSystem(), read->file, forwardSlashes));
  EXPECT_TRUE(isSongFile(systemFileSystem(), read->file, folder_ + "sub\\..\\song.mml"));
  EXPECT_TRUE(isSongFile(systemFileSystem(), read->file, folder_ + "second.mml"));
  EXPECT_FALSE(isSongFile(systemFileSystem(), read->file, folder_ + "copy.mml"));
  EXPECT_FALSE(isSongFile(systemFileSystem(), read->file, folder_ + "missing.mml"));
  EXPECT_FALSE(isSongFile(systemFileSystem(), SongFile(), folder_ + "song.mml"));
}

// Names that do not lead to a regular file cannot be opened, and say why.
TEST_F(SongFileWindowsTest, NamesThatDoNotOpen) {
  ASSERT_TRUE(::CreateDirectoryW(wideText(folder_ + "sub").c_str(), nullptr));
  const struct {
    std::string name;
    std::string message;
  } cases[] = {
      {"", "No such file or directory"},
      {folder_ + "missing.mml", "No such file or directory"},
      {folder_ + "missing\\song.mml", "No such file or directory"},
      {folder_ + "sub", "is a folder"},
      {"NUL", "is not a regular file"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const Result<SongText> read = readSongFile(systemFileSystem(), test.name);
    EXPECT_EQ(read.kind(), FailureKind::notOpened);
    EXPECT_EQ(sentenceOf(read.failure()), test.message);
  }
}

// Names longer than the 260 characters of Windows' short form: a song deep
// in folders is read, replaced with a backup, and written as -o, by the name
// a user gives, without the \\?\ prefix.
TEST_F(SongFileWindowsTest, NamesPastTwoHundredSixtyCharacters) {
  const std::string component(60, 'd');
  std::vector<std::string> folders;
  std::string deep = folder_;
  while (deep.size() < 300) {
    deep += component + "\\";
    folders.push_back(deep);
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + wideText(deep)).c_str(), nullptr)) << deep;
  }
  const std::string song = deep + "song.mml";
  const std::string output = deep + "out.mml";
  ASSERT_GT(song.size(), 300u);
  const auto longForm = [](const std::string& name) { return "\\\\?\\" + name; };
  writeFile(longForm(song), "OLD");

  Result<SongText> read = readSongFile(systemFileSystem(), song);
  ASSERT_TRUE(read) << sentenceOf(read.failure());
  EXPECT_EQ(read->text, "OLD");
  EXPECT_TRUE(isSongFile(systemFileSystem(), read->file, song));
  FileWrite written = replaceSongFile(systemFileSystem(), read->file, "NEW", ";t", ".orig");
  EXPECT_TRUE(written) << sentenceOf(written.failure());
  EXPECT_EQ(contentsOf(longForm(song)), "NEW;t");
  EXPECT_EQ(contentsOf(longForm(song + ".orig")), "OLD");
  written = writeOutputFile(systemFileSystem(), output, "OUT", ";t");
  EXPECT_TRUE(written) << sentenceOf(written.failure());
  EXPECT_EQ(contentsOf(longForm(output)), "OUT;t");

  for (const std::string& name : {song, song + ".orig", output}) {
    EXPECT_TRUE(::DeleteFileW(wideText(longForm(name)).c_str())) << name;
  }
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    EXPECT_TRUE(::RemoveDirectoryW(wideText(longForm(*folder)).c_str())) << "left in " << *folder;
  }
}

}  // namespace
}  // namespace quilvane
