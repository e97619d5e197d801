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
    const SongRead read = readSongStream(stream);
    std::fclose(stream);
    EXPECT_EQ(read.status, ReadStatus::read) << text.size();
    EXPECT_EQ(read.text, text) << text.size();
  }
}

TEST(StandardInputTest, ReadErrorIsAFailure) {
  // A stream open only for writing cannot be read.
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  std::FILE* writeOnly = std::freopen(nullptr, "wb", stream);
  if (writeOnly == nullptr) GTEST_SKIP() << "this system cannot reopen a stream";
  const SongRead read = readSongStream(writeOnly);
  std::fclose(writeOnly);
  EXPECT_EQ(read.status, ReadStatus::failed);
  EXPECT_EQ(read.text, "");
  EXPECT_NE(read.message.find(" while reading it"), std::string::npos) << read.message;
}

}  // namespace
}  // namespace quilvane
