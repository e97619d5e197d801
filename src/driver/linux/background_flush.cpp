#include "driver/linux/background_flush.h"

#include <new>
#include <utility>

namespace quilvane::linux_files {

BackgroundFlush::BackgroundFlush(std::function<Outcome()> flushData)
    : flushData_(std::move(flushData)), thread_([this] { flushWhileAsked(); }) {}

BackgroundFlush::~BackgroundFlush() { (void)finish(); }

void BackgroundFlush::moreWritten() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    flushAsked_ = true;
  }
  asked_.notify_one();
}

Outcome BackgroundFlush::finish() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
  }
  asked_.notify_one();
  if (thread_.joinable()) thread_.join();
  return firstFailure_;
}

void BackgroundFlush::flushWhileAsked() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    asked_.wait(lock, [this] { return flushAsked_ || finishing_; });
    // A flush asked for but not begun is left to the file's own flush.
    if (finishing_) return;
    flushAsked_ = false;
    lock.unlock();
    Outcome flushed;
    try {
      flushed = flushData_();
    } catch (const std::bad_alloc&) {
      // No room for the system's words: an exception must not end the
      // thread, which would end the process. Short enough to need no memory.
      flushed = failed("out of memory");
    }
    lock.lock();
    if (!flushed && firstFailure_) firstFailure_ = std::move(flushed);
  }
}

}  // namespace quilvane::linux_files
