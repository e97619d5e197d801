// When a save counts as done, against a scripted source of events on a clock
// that moves only as the script says: what the watch sees, and when, is the
// same on every run and every machine.

#include "driver/song_watch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quilvane {
namespace {

using std::chrono::milliseconds;

// One thing the system tells, at a time counted from the wait's start.
struct ScriptedEvent {
  int atMilliseconds;
  SongEventKind kind;
  bool songExistsAfter = true;  // whether the song's name leads to a file from then on
  std::string failure = {};     // when not empty, the wait fails with it instead
};

// Plays a script as a system would: a wait returns the next event if it
// comes within the wait's limit, else times out at the limit. A wait without
// a limit and nothing left to come would block for ever: it says so.
class ScriptedSongEvents final : public SongEvents {
 public:
  struct Record {
    int follows = 0;
    int existenceChecks = 0;
  };

  ScriptedSongEvents(std::vector<ScriptedEvent> script, std::string followFailure, Record& record)
      : script_(std::move(script)), followFailure_(std::move(followFailure)), record_(record) {}

  SongEvent wait(std::optional<Clock::duration> limit) override {
    if (next_ < script_.size()) {
      const ScriptedEvent& event = script_[next_];
      const Clock::time_point at = Clock::time_point{} + milliseconds(event.atMilliseconds);
      if (!limit || at <= now_ + *limit) {
        ++next_;
        if (at > now_) now_ = at;
        songExists_ = event.songExistsAfter;
        if (!event.failure.empty()) return failed(event.failure);
        return event.kind;
      }
    }
    if (!limit) return failed("blocked for ever");
    now_ += *limit;
    return SongEventKind::timedOut;
  }

  Clock::time_point now() override { return now_; }

  bool songExists() override {
    ++record_.existenceChecks;
    return songExists_;
  }

  Outcome followSong() override {
    ++record_.follows;
    if (!followFailure_.empty()) return failed(followFailure_);
    return {};
  }

 private:
  std::vector<ScriptedEvent> script_;
  size_t next_ = 0;
  std::string followFailure_;
  Record& record_;
  Clock::time_point now_{};
  bool songExists_ = true;
};

std::string wakeText(const Result<WatchWake>& wake) {
  if (!wake) return "failed: " + sentenceOf(wake.failure());
  switch (wake.value()) {
    case WatchWake::saved: return "saved";
    case WatchWake::stopRequested: return "stop";
  }
  return "?";
}

// Events every `stepMilliseconds` from `firstMilliseconds` to `lastMilliseconds`.
std::vector<ScriptedEvent> eventsEvery(int firstMilliseconds, int stepMilliseconds,
                                       int lastMilliseconds, SongEventKind kind) {
  std::vector<ScriptedEvent> events;
  for (int at = firstMilliseconds; at <= lastMilliseconds; at += stepMilliseconds) {
    events.push_back({at, kind});
  }
  return events;
}

std::vector<ScriptedEvent> joined(std::vector<ScriptedEvent> first,
                                  const std::vector<ScriptedEvent>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

constexpr SongEventKind kSong = SongEventKind::songTouched;
constexpr SongEventKind kOther = SongEventKind::otherChange;

struct SettleCase {
  const char* name;
  std::vector<ScriptedEvent> script;
  std::string followFailure;
  // "WAKE at MS ms, FOLLOWS follows"
  std::string outcome;
};

TEST(SongWatchTest, SettlesOnTheSongsOwnEvents) {
  static_assert(kSaveSettleTime == milliseconds(200), "the rows below count in 200 ms settles");
  const SettleCase cases[] = {
      {"one save settles 200 ms after it", {{0, kSong}}, "", "saved at 200 ms, 1 follows"},
      {"a save of several steps settles after the last",
       {{0, kSong}, {150, kSong}, {300, kSong}}, "", "saved at 500 ms, 3 follows"},
      {"a log written every 0.1 s beside the song holds nothing back",
       joined({{0, kSong}}, eventsEvery(50, 100, 10000, kOther)), "", "saved at 200 ms, 1 follows"},
      {"nor does it start a run", eventsEvery(0, 100, 10000, kOther), "",
       "failed: blocked for ever at 10000 ms, 0 follows"},
      {"another file changed at the very moment of settling",
       {{0, kSong}, {200, kOther}}, "", "saved at 200 ms, 1 follows"},
      {"a song deleted is waited for until it is made again",
       {{0, kSong, false}, {900, kSong}}, "", "saved at 1100 ms, 2 follows"},
      {"a song deleted for good is never read",
       {{0, kSong, false}}, "", "failed: blocked for ever at 200 ms, 1 follows"},
      {"a stop asked for before the wait returns at once", {{0, SongEventKind::stopRequested}},
       "", "stop at 0 ms, 0 follows"},
      {"a stop while a save settles ends the wait",
       {{0, kSong}, {100, SongEventKind::stopRequested}}, "", "stop at 100 ms, 1 follows"},
      {"a failure of the system's watch ends it",
       {{0, kOther}, {50, kOther, true, "the song's folder was removed or moved"}},
       "", "failed: the song's folder was removed or moved at 50 ms, 0 follows"},
      {"the song's names cannot be watched any more",
       {{0, kSong}}, "Permission denied while watching the folder songs",
       "failed: Permission denied while watching the folder songs at 0 ms, 1 follows"},
  };
  for (const SettleCase& row : cases) {
    ScriptedSongEvents::Record record;
    auto events = std::make_unique<ScriptedSongEvents>(row.script, row.followFailure, record);
    ScriptedSongEvents& scripted = *events;
    SongWatch watch(std::move(events));
    const Result<WatchWake> wait = watch.waitForSave();
    const auto at = std::chrono::duration_cast<milliseconds>(scripted.now().time_since_epoch());
    EXPECT_EQ(wakeText(wait) + " at " + std::to_string(at.count()) + " ms, " +
                  std::to_string(record.follows) + " follows",
              row.outcome)
        << row.name;
  }
}

// Saves one after another: each wait starts where the last one ended, and a
// save made while the caller was busy is seen by the next wait.
TEST(SongWatchTest, EachWaitSeesTheSavesSinceTheLast) {
  ScriptedSongEvents::Record record;
  auto events = std::make_unique<ScriptedSongEvents>(
      std::vector<ScriptedEvent>{{0, kSong}, {150, kOther}, {1000, kSong}, {1100, kSong},
                                 {2000, SongEventKind::stopRequested}},
      "", record);
  ScriptedSongEvents& scripted = *events;
  SongWatch watch(std::move(events));
  std::vector<std::string> wakes;
  for (int wait = 0; wait < 3; ++wait) {
    const Result<WatchWake> woke = watch.waitForSave();
    const auto at = std::chrono::duration_cast<milliseconds>(scripted.now().time_since_epoch());
    wakes.push_back(wakeText(woke) + " at " + std::to_string(at.count()) + " ms");
  }
  EXPECT_EQ(wakes, (std::vector<std::string>{"saved at 200 ms", "saved at 1300 ms", "stop at 2000 ms"}));
  EXPECT_EQ(record.follows, 3);
  EXPECT_EQ(record.existenceChecks, 2);
}

}  // namespace
}  // namespace quilvane
