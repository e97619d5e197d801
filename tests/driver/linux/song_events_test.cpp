// What Linux tells a song watch, through the real kernel: which changes in
// which folders are the song's, how a link re-pointed is followed, and what
// ends the watch. Every check waits for nothing: the kernel has queued a
// change's events by the time the call that made it returns, so a wait that
// returns at once sees them.

#include "driver/song_events.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace quilvane {
namespace {

namespace fs = std::filesystem;

// The stream is closed when the function returns, so the events of the write and of the close are
// queued before the test asks the watch.
void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void appendTo(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

// A file saved as editors do: written under another name, renamed over.
void saveByRename(const fs::path& path, std::string_view bytes) {
  // The new file lies in the song's own folder, where the rename is a single step on one file
  // system. Its own events, under the name .saving, are queued there as well, yet a wait
  // afterwards must answer "song".
  const fs::path fresh = path.parent_path() / ".saving";
  writeFile(fresh, bytes);
  fs::rename(fresh, path);
}

// A link re-pointed as `ln -sf` and editors do: a new link renamed over.
void repoint(const fs::path& link, const fs::path& target) {
  const fs::path fresh = link.parent_path() / ".relinking";
  // The target is stored as written, and a relative one is resolved from the link's folder, not
  // the current one. The rename then replaces the link itself, not the file it leads to.
  fs::create_symlink(target, fresh);
  fs::rename(fresh, link);
}

const char* kindName(SongEventKind kind) {
  switch (kind) {
    case SongEventKind::timedOut: return "nothing";
    case SongEventKind::songTouched: return "song";
    case SongEventKind::otherChange: return "other";
    case SongEventKind::stopRequested: return "stop";
  }
  return "?";
}

// What the watch is told of each step, written down as it goes.
class Told {
 public:
  explicit Told(SongEvents& events) : events_(events) {}
  // What a wait that returns at once says now.
  void waitAtOnce() {
    const SongEvent event = events_.wait(SongEvents::Clock::duration::zero());
    add(event ? kindName(event.value()) : "failed: " + sentenceOf(event.failure()));
  }
  void follow() {
    const Outcome followed = events_.followSong();
    add(followed ? "followed" : "follow failed: " + sentenceOf(followed.failure()));
  }
  void exists() { add(events_.songExists() ? "exists" : "missing"); }
  const std::string& text() const { return text_; }

 private:
  void add(const std::string& step) { text_ += (text_.empty() ? "" : ", ") + step; }
  SongEvents& events_;
  std::string text_;
};

class SongEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's real name over the X's, so the pattern has to be a string that
    // can be changed, and is copied to folder_ only afterwards.
    std::string pattern = (fs::temp_directory_path() / "song_events_test_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    sigset_t none;
    sigemptyset(&none);
    ASSERT_EQ(::sigprocmask(SIG_SETMASK, &none, &previousMask_), 0);
  }
  void TearDown() override {
    fs::remove_all(folder_);
    // A watch that was stopped leaves the stop signals taken, as the process
    // that ends after it wants; the next test starts as this one did.
    ::sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
  }

  fs::path folder_;
  sigset_t previousMask_{};
};

struct EventsCase {
  const char* name;
  // Makes the files and returns the song's name.
  std::function<fs::path(const fs::path& folder)> setUp;
  std::function<void(const fs::path& folder, Told& told)> steps;
  std::string told;
};

TEST_F(SongEventsTest, TellsTheSongsChangesFromOthers) {
  const std::string song = "@EK1 = { 8 16 v12 v6 @1 @2 }\nEK1 c EKOF\n";
  const auto songHere = [&](const fs::path& folder) {
    writeFile(folder / "song.mml", song);
    return folder / "song.mml";
  };
  // song.mml -> songs/real.mml, and a song in other/ to re-point it to.
  const auto songBehindLink = [&](const fs::path& folder) {
    fs::create_directories(folder / "songs");
    fs::create_directories(folder / "other");
    writeFile(folder / "songs/real.mml", song);
    writeFile(folder / "other/real.mml", song);
    fs::create_symlink("songs/real.mml", folder / "song.mml");
    return folder / "song.mml";
  };
  // song.mml -> middle/link.mml -> songs/real.mml
  const auto songBehindChain = [&](const fs::path& folder) {
    // The song's first link is made by songBehindLink and then removed, since a link cannot be
    // created over a taken name. The target of middle/link.mml starts with "../" because it is
    // resolved from middle/.
    songBehindLink(folder);
    fs::create_directories(folder / "middle");
    fs::create_symlink("../songs/real.mml", folder / "middle/link.mml");
    fs::remove(folder / "song.mml");
    fs::create_symlink("middle/link.mml", folder / "song.mml");
    return folder / "song.mml";
  };
  const EventsCase cases[] = {
      {"nothing happens", songHere, [](const fs::path&, Told& told) { told.waitAtOnce(); },
       "nothing"},
      {"another file in the song's folder is written", songHere,
       [](const fs::path& folder, Told& told) {
         writeFile(folder / "build.log", "tick\n");
         told.waitAtOnce();
         appendTo(folder / "build.log", "tick\n");
         told.waitAtOnce();
       },
       "other, other"},
      {"the song is written in place", songHere,
       [](const fs::path& folder, Told& told) {
         appendTo(folder / "song.mml", "r4\n");
         told.waitAtOnce();
         // One wait takes all the events the append caused; the second wait finds none left.
         told.waitAtOnce();
       },
       "song, nothing"},
      {"a new file is renamed over the song", songHere,
       [](const fs::path& folder, Told& told) {
         saveByRename(folder / "song.mml", "r4\n");
         told.waitAtOnce();
       },
       "song"},
      {"the song is deleted", songHere,
       [](const fs::path& folder, Told& told) {
         fs::remove(folder / "song.mml");
         told.waitAtOnce();
         told.exists();
       },
       "song, missing"},
      {"the song's own folder is removed",
       [&](const fs::path& folder) {
         // One folder further down, so that the watched folder itself can be removed. Its removal
         // ends the watch with a failure, while losing a folder that a link leads into, in a later
         // row, does not.
         fs::create_directories(folder / "own");
         return songHere(folder / "own");
       },
       [](const fs::path& folder, Told& told) {
         fs::remove_all(folder / "own");
         told.waitAtOnce();
       },
       "failed: the song's folder was removed or moved"},
      {"a save where the link leads", songBehindLink,
       [](const fs::path& folder, Told& told) {
         saveByRename(folder / "songs/real.mml", "r4\n");
         told.waitAtOnce();
         writeFile(folder / "songs/notes.txt", "x\n");
         told.waitAtOnce();
       },
       "song, other"},
      {"the link re-pointed to another folder: saves there are the song's", songBehindLink,
       [](const fs::path& folder, Told& told) {
         repoint(folder / "song.mml", "other/real.mml");
         told.waitAtOnce();
         told.follow();
         appendTo(folder / "other/real.mml", "r4\n");
         told.waitAtOnce();
       },
       "song, followed, song"},
      {"the link re-pointed: saves where it led before are not", songBehindLink,
       [](const fs::path& folder, Told& told) {
         repoint(folder / "song.mml", "other/real.mml");
         told.waitAtOnce();
         told.follow();
         told.waitAtOnce();  // the old folder let go, which is no change of the song
         // The append gives nothing, not even "other", because songs/ is no longer watched once
         // the link has been followed elsewhere.
         appendTo(folder / "songs/real.mml", "r4\n");
         told.waitAtOnce();
       },
       "song, followed, other, nothing"},
      {"a link halfway along a chain re-pointed", songBehindChain,
       [](const fs::path& folder, Told& told) {
         appendTo(folder / "songs/real.mml", "r4\n");
         told.waitAtOnce();
         repoint(folder / "middle/link.mml", "../other/real.mml");
         told.waitAtOnce();
         told.follow();
         appendTo(folder / "other/real.mml", "r4\n");
         // This wait also takes the event of letting go of songs/, which alone was "other" in the
         // row above; with a change of the song queued beside it, the answer is "song".
         told.waitAtOnce();
         appendTo(folder / "songs/real.mml", "r4\n");
         told.waitAtOnce();
       },
       "song, song, followed, song, nothing"},
      {"the folder the link leads into is removed: the song is gone, the watch goes on",
       songBehindLink,
       [](const fs::path& folder, Told& told) {
         fs::remove_all(folder / "songs");
         told.waitAtOnce();
         told.follow();
         told.exists();
         fs::create_directories(folder / "songs");
         writeFile(folder / "songs/real.mml", "r4\n");
         told.waitAtOnce();
         told.exists();
         // The song already exists by name, but the new songs/ is another folder than the one
         // removed, so the watch follows again before the append in place can be told.
         told.follow();
         appendTo(folder / "songs/real.mml", "r4\n");
         told.waitAtOnce();
       },
       "song, followed, missing, song, exists, followed, song"},
      {"a link into folders that are not there yet",
       [&](const fs::path& folder) {
         fs::create_symlink("later/songs/real.mml", folder / "song.mml");
         return folder / "song.mml";
       },
       [&](const fs::path& folder, Told& told) {
         told.exists();
         // This makes later and then later/songs, both on the way to the song, before a single
         // wait. The answer is "song" though the file itself is still missing. After following,
         // the next wait finds nothing, and the file's arrival is then "song" again.
         fs::create_directories(folder / "later/songs");
         told.waitAtOnce();
         told.follow();
         told.waitAtOnce();
         writeFile(folder / "later/songs/real.mml", song);
         told.waitAtOnce();
         told.exists();
       },
       "missing, song, followed, nothing, song, exists"},
      {"a stop is asked for", songHere,
       [](const fs::path& folder, Told& told) {
         // The append is queued first, yet the wait answers "stop": a stop goes before a change of
         // the song. The process survives the raise because the watch has taken the signal; by
         // default SIGTERM would end it.
         appendTo(folder / "song.mml", "r4\n");
         ::raise(SIGTERM);
         told.waitAtOnce();
       },
       "stop"},
  };
  for (const EventsCase& row : cases) {
    const fs::path folder = folder_ / std::to_string(&row - cases);
    fs::create_directories(folder);
    const fs::path songName = row.setUp(folder);
    // The watch starts after setUp, so the files made there queue no events for it, as the first
    // row's "nothing" requires. It lives for one round, longer than the Told that refers to it.
    Result<std::unique_ptr<SongEvents>> started =
        startSongEvents(systemFileSystem(), songName.string());
    // A watch that did not start ends the whole test, since the next line takes its value; a
    // mismatch in the text further down only marks the row and goes on.
    ASSERT_TRUE(started) << row.name << ": " << sentenceOf(started.failure());
    Told told(*started.value());
    row.steps(folder, told);
    EXPECT_EQ(told.text(), row.told) << row.name;
  }
}

TEST_F(SongEventsTest, AFolderThatIsNotThereCannotBeWatched) {
  // Here the folder that should hold the name is itself absent, so there is nothing to watch. A
  // link into absent folders can be watched, since the link's own folder exists. The sentence
  // names the folder, not the song.
  const Result<std::unique_ptr<SongEvents>> started =
      startSongEvents(systemFileSystem(), (folder_ / "missing/song.mml").string());
  EXPECT_FALSE(started);
  EXPECT_EQ(sentenceOf(started.failure()),
            "No such file or directory while watching the folder " + (folder_ / "missing").string());
}

}  // namespace
}  // namespace quilvane
