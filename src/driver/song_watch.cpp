// When a save counts as done, on every system. Only events of the song's own
// names count: each one moves the moment the save settles to kSaveSettleTime
// after it, and nothing else moves it, so a log written beside the song every
// tenth of a second neither starts a run nor holds one back. The wait for the
// next event is limited by that moment, not restarted by each event, which is
// what kept a busy folder's song from ever settling.

#include "driver/song_watch.h"

#include <optional>
#include <utility>

namespace quilvane {

SongWatch::SongWatch(std::unique_ptr<SongEvents> events) : events_(std::move(events)) {}

Result<WatchWake> SongWatch::waitForSave() {
  std::optional<SongEvents::Clock::time_point> settlesAt;
  for (;;) {
    std::optional<SongEvents::Clock::duration> limit;
    if (settlesAt) {
      limit = *settlesAt - events_->now();
      if (*limit < SongEvents::Clock::duration::zero()) limit = SongEvents::Clock::duration::zero();
    }
    const SongEvent event = events_->wait(limit);
    if (!event) return event.failure();
    switch (event.value()) {
      case SongEventKind::stopRequested:
        return WatchWake::stopRequested;
      case SongEventKind::songTouched: {
        // A link on the way may have been re-pointed: the names to watch are
        // looked up again before anything else can be missed.
        const Outcome followed = events_->followSong();
        if (!followed) return followed.failure();
        settlesAt = events_->now() + kSaveSettleTime;
        break;
      }
      case SongEventKind::otherChange:
      case SongEventKind::timedOut:
        break;
    }
    if (settlesAt && events_->now() >= *settlesAt) {
      // Settled. A song that is gone is waited for until it is back.
      if (events_->songExists()) return WatchWake::saved;
      settlesAt.reset();
    }
  }
}

Result<std::unique_ptr<SongWatch>> startSongWatch(FileSystem& files,
                                                  const std::string& songName) {
  Result<std::unique_ptr<SongEvents>> started = startSongEvents(files, songName);
  if (!started) return started.failure();
  return std::make_unique<SongWatch>(std::move(started.value()));
}

}  // namespace quilvane
