#ifndef QUILVANE_TESTS_REFERENCE_MUSIC_PLAYER_H
#define QUILVANE_TESTS_REFERENCE_MUSIC_PLAYER_H

// A plain player of MML, written apart from src/music, that the program's
// after-block warnings and --restore are held to: it joins each channel's
// lines, writes its loops out pass by pass and plays every note. And the
// songs it judges: a song of pieces (see song_generator.h) written with
// every block, or with some blocks as their main notes alone, and the rule
// by which a block's warnings agree with what the player hears.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/warnings.h"
#include "song_generator.h"

namespace quilvane::reference {

struct PlayedNote {
  char channel;
  int pitch;  // semitones: octave * 12 + the note's step
  int volume;
  int timbre;
  int length;
  bool operator==(const PlayedNote&) const = default;
};

struct PlayedSong {
  // The notes of the channels followed, channel by channel, each in the
  // order it plays, loops pass by pass.
  std::vector<PlayedNote> notes;
  // The channels the player could not follow, each with why: a loop
  // without a count or left open. Their notes are not in `notes`.
  std::map<char, std::string> unfollowed;
  // The channels where the player passed over commands it does not know,
  // each with those commands: commands of one dialect, which it takes to
  // change neither octave, volume nor timbre, though some do.
  std::map<char, std::string> passedOver;
  // Lines that are neither music, a "#" directive, a ";" comment nor blank.
  std::vector<std::string> otherLines;
};

// Plays an MML text. A line plays on the channels named by its upper-case
// letters when a space or tab follows them, each channel once however often
// written, up to a ";" comment. The player knows notes ("a" to "g", "+",
// "-" or "#", a length, dots, "^" ties, "&"), rests, "o", "<", ">", "v",
// "@" and "l" with numbers, "t" and "q", loops ("[ ]N" with a "|", ":" or
// "/" break, "/: :/N" with a "/" break) and a length or dots standing alone,
// which lengthen the note before them. It passes over any other command with
// its arguments (see `passedOver`).
PlayedSong play(const std::string& text);

// `notes` without those of the echo lengths.
std::vector<PlayedNote> withoutEchoes(const std::vector<PlayedNote>& notes,
                                      const std::set<int>& echoLengths);

// The four definitions of kMusicDefinitions, with `echoLength` (16 there)
// as the echoes' length: style 2 writes twice that too.
std::string musicDefinitions(int echoLength);
inline std::set<int> echoLengthsOf(int echoLength) { return {echoLength, 2 * echoLength}; }

// The song's text after `definitions`, with the blocks numbered in
// `withoutEchoesOf` written with their main notes only, and the steps right
// after them that make up for their echoes' octave left out; `closingEnds`
// gets the file offset after each block's closing.
std::string songText(const MusicSong& song, const std::set<size_t>& withoutEchoesOf,
                     std::vector<int64_t>* closingEnds = nullptr,
                     const std::string& definitions = kMusicDefinitions);

// One block's warnings beside what the player hears: whether a later note
// of the song plays at another pitch, or with another volume or timbre,
// than with the block's main notes alone, and whether the program warned
// `octave` or `volume-after-block` at the block's closing. The program
// agrees when each warning is given exactly when its change is heard.
struct BlockHearing {
  bool sizesDiffer = false;  // the two songs do not play as many notes: nothing else is settled
  bool pitchChanged = false;
  bool soundChanged = false;
  bool octaveWarning = false;
  bool volumeWarning = false;
};
BlockHearing hearBlock(const std::vector<PlayedNote>& heard,
                       const std::vector<PlayedNote>& intended, const PlacedWarnings& warnings,
                       int64_t closingEnd);

}  // namespace quilvane::reference

#endif
