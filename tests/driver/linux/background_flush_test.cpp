// The flush made while a large new file is still being written: what it
// keeps of a failure, how asks during a flush are joined, and a real file
// written in pieces through the system's file system.

#include "driver/linux/background_flush.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "driver/files/file_system.h"

namespace quilvane {
namespace {

using linux_files::BackgroundFlush;

// A flush whose outcomes the test sets, one per call, and whose calls the
// test can wait for or hold up.
class ScriptedFlush {
 public:
  explicit ScriptedFlush(std::vector<Outcome> outcomes) : outcomes_(std::move(outcomes)) {}

  Outcome operator()() {
    std::unique_lock<std::mutex> lock(mutex_);
    const size_t call = calls_++;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    return call < outcomes_.size() ? outcomes_[call] : Outcome{};
  }
  void waitForCalls(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return calls_ >= count; });
  }
  void hold() { const std::lock_guard<std::mutex> lock(mutex_); held_ = true; }
  void release() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  size_t calls() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::vector<Outcome> outcomes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t calls_ = 0;
  bool held_ = false;
};

TEST(BackgroundFlushTest, NothingWrittenNothingFlushed) {
  ScriptedFlush script({});
  BackgroundFlush flush([&] { return script(); });
  EXPECT_TRUE(flush.finish());
  EXPECT_EQ(script.calls(), 0u);
}

TEST(BackgroundFlushTest, TheFirstFailureIsKeptThroughLaterSuccesses) {
  // The system reports a lost write once: the later flushes succeed.
  ScriptedFlush script({failed("Input/output error"), Outcome{}, failed("No space left on device")});
  BackgroundFlush flush([&] { return script(); });
  for (size_t call = 1; call <= 3; ++call) {
    flush.moreWritten();
    script.waitForCalls(call);
  }
  const Outcome finished = flush.finish();
  ASSERT_FALSE(finished);
  EXPECT_EQ(sentenceOf(finished.failure()), "Input/output error");
}

TEST(BackgroundFlushTest, AsksDuringAFlushMakeOneMore) {
  ScriptedFlush script({});
  BackgroundFlush flush([&] { return script(); });
  script.hold();
  flush.moreWritten();
  script.waitForCalls(1);
  flush.moreWritten();
  flush.moreWritten();
  script.release();
  script.waitForCalls(2);
  EXPECT_TRUE(flush.finish());
  EXPECT_EQ(script.calls(), 2u);  // the two asks waited together
}

// A real file large enough to be flushed in the background as it is
// written, through the system's file system: every piece is there after the
// last flush.
TEST(BackgroundFlushTest, ALargeFileWrittenInPiecesIsWhole) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("quilvane-flush-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  FileSystem& files = systemFileSystem();
  Result<Location> where = files.locate((folder / "new.mml").string());
  ASSERT_TRUE(where) << sentenceOf(where.failure());
  Result<std::unique_ptr<OpenFile>> file =
      files.createNamed(*where->folder, "new.mml", NewFileAccess::ownerOnly);
  ASSERT_TRUE(file) << sentenceOf(file.failure());
  OpenFile& opened = *file.value();
  std::string expected;
  const std::string piece(1 << 20, 'c');
  for (int index = 0; index < 9; ++index) {
    const std::string marked = std::to_string(index) + piece;
    ASSERT_TRUE(files.writeAt(opened, marked, static_cast<std::int64_t>(expected.size())));
    files.startFlush(opened, static_cast<std::int64_t>(expected.size()),
                     static_cast<std::int64_t>(marked.size()));
    expected += marked;
  }
  EXPECT_TRUE(files.flush(opened));
  file.value().reset();
  std::ifstream written(folder / "new.mml", std::ios::binary);
  const std::string contents{std::istreambuf_iterator<char>(written), {}};
  EXPECT_TRUE(contents == expected) << contents.size() << " bytes, " << expected.size() << " expected";
  fs::remove_all(folder);
}

}  // namespace
}  // namespace quilvane
