#include "driver/standard_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace quilvane {
namespace {

// A stream holding `text`, read from its start.
std::FILE* streamOf(const std::string& text) {
  std::FILE* stream = std::tmpfile();
  if (stream == nullptr) return nullptr;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::rewind(stream);
  return stream;
}

TEST(StandardInputTest, ReadsEveryByteAsItCame) {
  std::string large(200000, 'c');
  large[65535] = '\r';
  large[65536] = '\n';
  large[131071] = '\0';
  for (const std::string& text : {std::string(), std::string("a\r\nb\x1a\xff"),
                                  std::string(65536, 'x'), large}) {
    std::FILE* stream = streamOf(text);
    ASSERT_NE(stream, nullptr);
    const Result<SongText> read = readSongStream(stream);
    std::fclose(stream);
    EXPECT_TRUE(read) << text.size();
    EXPECT_EQ(read->text, text) << text.size();
  }
}

// A file's room is set aside at once from its size: a stream already partly
// read, or one that grows past its size meanwhile, still gives every byte
// from where it stands to its end.
TEST(StandardInputTest, AFileIsReadFromWhereItStands) {
  const std::string text = std::string(3'000'000, 'd') + "EKOF";
  for (const long position : {0L, 1L, 2'500'000L}) {
    std::FILE* stream = streamOf(text);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(std::fseek(stream, position, SEEK_SET), 0);
    const Result<SongText> read = readSongStream(stream);
    std::fclose(stream);
    EXPECT_TRUE(read) << position;
    EXPECT_TRUE(read->text == text.substr(static_cast<size_t>(position))) << position;
  }
}

TEST(StandardInputTest, ReadErrorIsAFailure) {
  // A stream open only for writing cannot be read.
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  std::FILE* writeOnly = std::freopen(nullptr, "wb", stream);
  if (writeOnly == nullptr) GTEST_SKIP() << "this system cannot reopen a stream";
  const Result<SongText> read = readSongStream(writeOnly);
  std::fclose(writeOnly);
  // A failure, not one to open the song: no text comes with it.
  ASSERT_FALSE(read);
  EXPECT_EQ(read.kind(), FailureKind::other);
  const std::string reason = sentenceOf(read.failure());
  EXPECT_NE(reason.find(" while reading it"), std::string::npos) << reason;
}

}  // namespace
}  // namespace quilvane
