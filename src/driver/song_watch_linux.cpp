// The song watch on Linux: inotify on the song's folder, and a signalfd for
// Ctrl-C and SIGTERM, waited on together with poll.

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "driver/song_watch.h"

namespace quilvane {

namespace {

// How long nothing may touch the song before a save counts as done. Editors
// that truncate and then write, or write a new file and then rename it, do
// each step within a few milliseconds; this is well above that and still
// feels immediate.
constexpr int kSettleMilliseconds = 200;

// Every way a save can show in the folder: written in place (modify, close
// after writing), a new file renamed over the song (moved to), deleted and
// made again (delete, create), the song renamed away (moved from), and a
// change of permissions that some editors make last.
constexpr uint32_t kSongEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO |
                                 IN_MOVED_FROM | IN_DELETE | IN_ATTRIB;
// The folder itself going away ends the watch.
constexpr uint32_t kFolderEvents = IN_DELETE_SELF | IN_MOVE_SELF;

std::string lastError() { return std::strerror(errno); }

struct WatchedName {
  int watch;
  std::string name;  // the song's name inside the watched folder
};

class LinuxSongWatch final : public SongWatch {
 public:
  LinuxSongWatch(std::string path, sigset_t previousMask)
      : path_(std::move(path)), previousMask_(previousMask) {}
  LinuxSongWatch(const LinuxSongWatch&) = delete;
  LinuxSongWatch& operator=(const LinuxSongWatch&) = delete;

  ~LinuxSongWatch() override {
    if (notify_ >= 0) ::close(notify_);
    if (signals_ >= 0) ::close(signals_);
    // Signals that came in the meantime stay pending and act once unblocked,
    // as they would have without the watch; but after a stop the process is
    // ending, and a second Ctrl-C (or the SIGTERM that many supervisors send
    // twice) must not cut its clean exit short.
    if (!stopped_) ::sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
  }

  std::string start(const sigset_t& stopSignals) {
    signals_ = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals_ < 0) return lastError();
    notify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notify_ < 0) return lastError();
    std::string message = watchFolderOf(path_);
    if (!message.empty()) return message;
    // A song that is a symbolic link is saved where the link points; the
    // link's own folder stays watched too, for a link that is replaced.
    char* target = ::realpath(path_.c_str(), nullptr);
    if (target != nullptr) {
      const std::string resolved(target);
      std::free(target);
      if (resolved != path_) message = watchFolderOf(resolved);
    }
    return message;
  }

  WatchWait waitForSave() override {
    bool touched = false;
    for (;;) {
      pollfd waited[2] = {{signals_, POLLIN, 0}, {notify_, POLLIN, 0}};
      const int ready = ::poll(waited, 2, touched ? kSettleMilliseconds : -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return {WatchWake::failed, lastError()};
      }
      if (ready == 0) {
        // Settled. A song that is gone is waited for until it is back.
        struct stat status {};
        if (::stat(path_.c_str(), &status) == 0) return {WatchWake::saved, {}};
        touched = false;
        continue;
      }
      if ((waited[0].revents & POLLIN) != 0) {
        signalfd_siginfo information {};
        while (::read(signals_, &information, sizeof information) > 0) {
        }
        stopped_ = true;
        return {WatchWake::stopRequested, {}};
      }
      if ((waited[1].revents & POLLIN) != 0) {
        const EventsRead events = readEvents();
        if (!events.failure.empty()) return {WatchWake::failed, events.failure};
        touched = touched || events.songTouched;
      }
    }
  }

 private:
  struct EventsRead {
    bool songTouched = false;
    std::string failure;
  };

  std::string watchFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    if (folder.empty()) folder = "/";
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int watch = ::inotify_add_watch(notify_, folder.c_str(),
                                          kSongEvents | kFolderEvents | IN_ONLYDIR);
    if (watch < 0) return lastError() + " while watching the folder " + folder;
    watched_.push_back({watch, name});
    return {};
  }

  EventsRead readEvents() {
    EventsRead result;
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
      const ssize_t got = ::read(notify_, buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) result.failure = lastError();
        return result;
      }
      for (ssize_t offset = 0; offset < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        // Lost events may have been the song's.
        if ((event->mask & IN_Q_OVERFLOW) != 0) result.songTouched = true;
        if ((event->mask & (kFolderEvents | IN_IGNORED)) != 0) {
          result.failure = "the song's folder was removed or moved";
          return result;
        }
        if (event->len == 0) continue;
        for (const WatchedName& watched : watched_) {
          if (watched.watch == event->wd && watched.name == event->name) result.songTouched = true;
        }
      }
    }
  }

  std::string path_;
  sigset_t previousMask_;
  int notify_ = -1;
  int signals_ = -1;
  bool stopped_ = false;
  std::vector<WatchedName> watched_;
};

}  // namespace

SongWatchStart startSongWatch(const std::string& songName) {
  SongWatchStart result;
  // The stop signals are taken from their usual action only now, so that
  // Ctrl-C before the watch begins still ends the process at once.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigset_t previousMask;
  if (::sigprocmask(SIG_BLOCK, &stopSignals, &previousMask) != 0) {
    result.message = lastError();
    return result;
  }
  auto watch = std::make_unique<LinuxSongWatch>(songName, previousMask);
  result.message = watch->start(stopSignals);
  if (!result.message.empty()) return result;
  result.succeeded = true;
  result.watch = std::move(watch);
  return result;
}

}  // namespace quilvane
