#ifndef QUILVANE_DRIVER_SONG_WATCH_H
#define QUILVANE_DRIVER_SONG_WATCH_H

#include <memory>
#include <string>

namespace quilvane {

// Waiting, without busy polling, for the song to be saved again: the one part
// of --watch that differs from system to system. Each system has its own
// implementation of startSongWatch, in a file of its own.

enum class WatchWake {
  saved,          // the song was saved and the save has settled: read it now
  stopRequested,  // the user asked to stop (Ctrl-C, or SIGTERM where there is one)
  failed,         // the watch cannot go on; see `message`
};

struct WatchWait {
  WatchWake wake = WatchWake::failed;
  std::string message;
};

class SongWatch {
 public:
  virtual ~SongWatch() = default;
  // Blocks until the song has been saved, in whatever way an editor saves
  // (written in place, truncated and written, a new file renamed over it,
  // deleted and made again), and the save has settled: nothing has touched
  // the song for a short while and it exists. A save that leaves no song
  // keeps the wait going. Returns at once with stopRequested when a stop was
  // asked for while the caller was busy; every save made since the watch
  // started, or since the last wait returned, is seen.
  virtual WatchWait waitForSave() = 0;
};

struct SongWatchStart {
  bool succeeded = false;
  std::string message;  // why the watch could not start, when it did not
  std::unique_ptr<SongWatch> watch;
};

// Starts watching the song named `songName` (through its folder, so that a
// song that is replaced or made again is still seen). From then until the
// watch is destroyed, Ctrl-C and SIGTERM no longer end the process: they end
// the wait instead, so that a run in progress always finishes its write; once
// a wait has returned stopRequested they stay taken, so that the process can
// end cleanly however often they come.
SongWatchStart startSongWatch(const std::string& songName);

}  // namespace quilvane

#endif
