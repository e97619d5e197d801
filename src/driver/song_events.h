#ifndef QUILVANE_DRIVER_SONG_EVENTS_H
#define QUILVANE_DRIVER_SONG_EVENTS_H

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "driver/files/file_system.h"

namespace quilvane {

// What the system tells a song watch, one wait at a time: the small part of
// --watch that differs from system to system (inotify and a signalfd on
// Linux, ReadDirectoryChangesW and a console event on Windows). When a save
// counts as done is decided above it, once for every system (SongWatch).

enum class SongEventKind {
  timedOut,       // the wait's time ran out and nothing came
  songTouched,    // a name the song is reached through changed: the song written,
                  // made, removed or renamed, its attributes set, a link on the way
                  // re-pointed, a folder a link leads into removed or made; or
                  // events were lost that may have been the song's
  otherChange,    // something else came: another file of a watched folder
  stopRequested,  // the user asked to stop (Ctrl-C, or SIGTERM where there is one)
};

// What one wait tells: an event, or the failure after which the watch
// cannot go on.
using SongEvent = Result<SongEventKind>;

class SongEvents {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~SongEvents() = default;
  // Blocks until something happens or `limit` has passed (no limit: until
  // something happens). A stop asked for before the call returns at once;
  // nothing that happens between two calls is lost.
  virtual SongEvent wait(std::optional<Clock::duration> limit) = 0;
  // What time it is, on the clock the waits' limits are measured by.
  virtual Clock::time_point now() = 0;
  // True when the song's name leads to a file now.
  virtual bool songExists() = 0;
  // Watches the names the song is reached through as they are now: the
  // song's own name and, for a song that is a link, each link on the way and
  // the file the chain leads to, in whatever folders they are; names it
  // watched before and that no longer lead to the song are let go.
  // A failure says why the names could not be watched.
  virtual Outcome followSong() = 0;
};

// Begins telling of the song named `songName`, its names already followed
// (see followSong); its names, and whether it exists, are looked up through
// `files`, which must outlive the events. From then until `events` is destroyed, Ctrl-C and SIGTERM
// no longer end the process: they come as stopRequested instead; once one has
// come they stay taken, so that the process can end cleanly however often
// they come. Each system has its own implementation, in a file of its own.
Result<std::unique_ptr<SongEvents>> startSongEvents(FileSystem& files,
                                                    const std::string& songName);

}  // namespace quilvane

#endif
