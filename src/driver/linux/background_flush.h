#ifndef QUILVANE_DRIVER_LINUX_BACKGROUND_FLUSH_H
#define QUILVANE_DRIVER_LINUX_BACKGROUND_FLUSH_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "driver/files/file_result.h"

namespace quilvane::linux_files {

// Flushes a file that is still being written, on a thread of its own, again
// and again while more is written, so that the flush after the last write
// finds little left to do. The first failure of any of these flushes is kept
// and given by finish(): a system reports a lost write once, to whichever
// flush comes first, and that may be this one.
class BackgroundFlush {
 public:
  // `flushData` flushes the file's data; it is called on the thread.
  explicit BackgroundFlush(std::function<Outcome()> flushData);
  // Waits for a flush under way.
  ~BackgroundFlush();
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;

  // More has been written: flush once more after the flush under way, if any.
  void moreWritten();
  // Waits for a flush under way, starts no other, and gives the first failure
  // of those made (none when all succeeded or none was made). The file's own
  // flush comes after this.
  Outcome finish();

 private:
  void flushWhileAsked();

  std::function<Outcome()> flushData_;
  std::mutex mutex_;
  std::condition_variable asked_;
  bool flushAsked_ = false;    // more was written since the last flush began
  bool finishing_ = false;
  Outcome firstFailure_;
  std::thread thread_;         // last: it starts once the rest is in place
};

}  // namespace quilvane::linux_files

#endif
