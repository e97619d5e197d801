// What Linux tells a song watch: inotify on the folders of the song's names,
// and a signalfd for Ctrl-C and SIGTERM, waited on together with poll.

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "driver/song_events.h"

namespace quilvane {

namespace {

// Every way a save can show in the folder: written in place (modify, close
// after writing), a new file renamed over the song (moved to), deleted and
// made again (delete, create), the song renamed away (moved from), and a
// change of permissions that some editors make last. A link re-pointed shows
// the same way, as a new link renamed over the old or the old one deleted.
constexpr uint32_t kSongEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO |
                                 IN_MOVED_FROM | IN_DELETE | IN_ATTRIB;
// The folder itself going away.
constexpr uint32_t kFolderEvents = IN_DELETE_SELF | IN_MOVE_SELF;

std::string lastError() { return std::strerror(errno); }

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct WatchedName {
  int watch;
  std::string name;  // a name of the song inside the watched folder
};

class LinuxSongEvents final : public SongEvents {
 public:
  LinuxSongEvents(FileSystem& files, std::string path, sigset_t previousMask)
      : files_(files), path_(std::move(path)), previousMask_(previousMask) {}
  LinuxSongEvents(const LinuxSongEvents&) = delete;
  LinuxSongEvents& operator=(const LinuxSongEvents&) = delete;

  ~LinuxSongEvents() override {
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
    const Outcome followed = followSong();
    return followed ? std::string() : sentenceOf(followed.failure());
  }

  SongEvent wait(std::optional<Clock::duration> limit) override {
    int timeout = -1;
    if (limit) {
      // Rounded up, so that a wait never ends before its limit.
      timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*limit).count());
    }
    for (;;) {
      pollfd waited[2] = {{signals_, POLLIN, 0}, {notify_, POLLIN, 0}};
      const int ready = ::poll(waited, 2, timeout);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return failed(lastError());
      }
      if (ready == 0) return SongEventKind::timedOut;
      if ((waited[0].revents & POLLIN) != 0) {
        signalfd_siginfo information {};
        while (::read(signals_, &information, sizeof information) > 0) {
        }
        stopped_ = true;
        return SongEventKind::stopRequested;
      }
      return readEvents();
    }
  }

  Clock::time_point now() override { return Clock::now(); }

  bool songExists() override {
    const Result<Location> located = files_.locate(path_);
    return located && located->file.type != FileType::missing;
  }

  Outcome followSong() override {
    std::vector<WatchedName> watched;
    for (const std::string& name : files_.namesOnTheWay(path_)) {
      // A link may lead into a folder that is not there (yet): then the
      // nearest folder on the way that is there is watched for the name that
      // leads on, so that the song is seen when the folders are made again.
      // The song's own folder must be there.
      std::string leadingOn = name;
      for (;;) {
        const std::string folder = folderOf(leadingOn);
        const int watch = ::inotify_add_watch(notify_, folder.c_str(),
                                              kSongEvents | kFolderEvents | IN_ONLYDIR);
        if (watch >= 0) {
          if (name == path_) songFolder_ = watch;
          watched.push_back({watch, baseNameOf(leadingOn)});
          break;
        }
        if (name == path_ || (errno != ENOENT && errno != ENOTDIR) || folder == leadingOn) {
          return failed(lastError(), FailureKind::folderNotWatched, folder);
        }
        leadingOn = folder;
      }
    }
    // Folders no name of the song is in any more are let go.
    for (const WatchedName& old : watched_) {
      const bool kept = std::any_of(watched.begin(), watched.end(),
                                    [&](const WatchedName& now) { return now.watch == old.watch; });
      if (!kept && letGo_.insert(old.watch).second) ::inotify_rm_watch(notify_, old.watch);
    }
    for (const WatchedName& now : watched) letGo_.erase(now.watch);
    watched_ = std::move(watched);
    return {};
  }

 private:
  SongEvent readEvents() {
    SongEventKind result = SongEventKind::otherChange;
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
      const ssize_t got = ::read(notify_, buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return failed(lastError());
        return result;
      }
      for (ssize_t offset = 0; offset < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        // Lost events may have been the song's.
        if ((event->mask & IN_Q_OVERFLOW) != 0) result = SongEventKind::songTouched;
        if ((event->mask & (kFolderEvents | IN_IGNORED)) != 0) {
          if (event->wd == songFolder_) {
            return failed(FailureKind::songFolderGone);
          }
          // A folder a link led into went away: where the link leads now is
          // looked up again. One this watch let go itself says nothing.
          if (letGo_.count(event->wd) == 0) result = SongEventKind::songTouched;
          continue;
        }
        if (event->len == 0) continue;
        for (const WatchedName& watched : watched_) {
          if (watched.watch == event->wd && watched.name == event->name) {
            result = SongEventKind::songTouched;
          }
        }
      }
    }
  }

  FileSystem& files_;
  std::string path_;
  sigset_t previousMask_;
  int notify_ = -1;
  int signals_ = -1;
  bool stopped_ = false;
  int songFolder_ = -1;             // the watch on the folder of the song's own name
  std::vector<WatchedName> watched_;
  std::set<int> letGo_;             // watches removed, whose last event is to be passed over
};

}  // namespace

Result<std::unique_ptr<SongEvents>> startSongEvents(FileSystem& files,
                                                    const std::string& songName) {
  // The stop signals are taken from their usual action only now, so that
  // Ctrl-C before the watch begins still ends the process at once.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigset_t previousMask;
  if (::sigprocmask(SIG_BLOCK, &stopSignals, &previousMask) != 0) return failed(lastError());
  auto events = std::make_unique<LinuxSongEvents>(files, songName, previousMask);
  const std::string why = events->start(stopSignals);
  if (!why.empty()) return failed(why);
  return std::unique_ptr<SongEvents>(std::move(events));
}

}  // namespace quilvane
