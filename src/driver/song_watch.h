#ifndef QUILVANE_DRIVER_SONG_WATCH_H
#define QUILVANE_DRIVER_SONG_WATCH_H

#include <chrono>
#include <memory>
#include <string>

#include "driver/song_events.h"

namespace quilvane {

// Waiting, without busy polling, for the song to be saved again. When a save
// counts as done is decided here, the same on every system; what the system
// tells of the song's names comes from SongEvents, of which each system has
// its own implementation, in a file of its own.

enum class WatchWake {
  saved,          // the song was saved and the save has settled: read it now
  stopRequested,  // the user asked to stop (Ctrl-C, or SIGTERM where there is one)
};

// How long nothing may touch the song before a save counts as done. Editors
// that truncate and then write, or write a new file and then rename it, do
// each step within a few milliseconds; this is well above that and still
// feels immediate.
constexpr std::chrono::milliseconds kSaveSettleTime{200};

class SongWatch {
 public:
  explicit SongWatch(std::unique_ptr<SongEvents> events);

  // Blocks until the song has been saved, in whatever way an editor saves
  // (written in place, truncated and written, a new file renamed over it,
  // deleted and made again), and the save has settled: nothing has touched
  // the song's own name for kSaveSettleTime, and it exists. Changes to other
  // files, however frequent, neither start nor postpone a run. A save that
  // leaves no song keeps the wait going. After every change to the song's
  // names, the watch moves to what they lead to now (a link re-pointed to
  // another folder is followed there). Returns at once with stopRequested
  // when a stop was asked for while the caller was busy; every save made
  // since the watch started, or since the last wait returned, is seen. Fails
  // when the watch cannot go on.
  Result<WatchWake> waitForSave();

 private:
  std::unique_ptr<SongEvents> events_;
};

// Starts watching the song named `songName` (through its folder, and through
// the folders of the links it is reached by, so that a song that is replaced,
// made again or re-pointed is still seen). From then until the watch is
// destroyed, Ctrl-C and SIGTERM no longer end the process: they end the wait
// instead, so that a run in progress always finishes its write (see
// startSongEvents). Its names are looked up through `files`.
Result<std::unique_ptr<SongWatch>> startSongWatch(FileSystem& files,
                                                  const std::string& songName);

}  // namespace quilvane

#endif
