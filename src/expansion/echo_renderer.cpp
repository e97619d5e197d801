#include "expansion/echo_renderer.h"

#include <cstdint>
#include <cstring>

namespace quilvane {

namespace {

// Puts the pieces of a rendering one after another into memory whose size is
// known beforehand, with kRenderingSlack bytes to spare after it. Short
// pieces are moved in fixed strides that the slack takes the excess of: a
// block's rendering is made of thousands of one- to three-byte pieces.
class WritingSink {
 public:
  static constexpr bool kWritesBytes = true;
  explicit WritingSink(char* destination) : start_(destination), cursor_(destination) {}

  template <typename Piece>
  void put(const Piece& piece) {
    cursor_ = piece.putAt(cursor_);
  }
  void putNonNote(const NoteToken& entry, int64_t /*currentLevel*/) {
    put(' ');
    put(entry.text);
    put(' ');
  }
  // A note name is one or two bytes; the second store is harmless for one.
  void putNote(std::string_view note) {
    cursor_[0] = note[0];
    cursor_[1] = note[note.size() - 1];
    cursor_ += note.size();
  }
  // A text of the song, with nothing readable after it. Most are one to
  // four bytes ("r", "8.", "l16"), which are put without a loop over them:
  // four single-byte moves cover any of those sizes.
  void put(std::string_view text) {
    const size_t size = text.size();
    if (__builtin_expect(size - 1 < 4, 1)) {
      const char* bytes = text.data();
      cursor_[0] = bytes[0];
      cursor_[(size - 1) >> 1] = bytes[(size - 1) >> 1];
      cursor_[size >> 1] = bytes[size >> 1];
      cursor_[size - 1] = bytes[size - 1];
    } else {
      std::memcpy(cursor_, text.data(), size);
    }
    cursor_ += size;
  }
  void put(char byte) { *cursor_++ = byte; }
  void repeat(int64_t count, char byte) {
    if (count <= 0) return;
    if (count <= static_cast<int64_t>(kRenderingSlack)) {
      std::memset(cursor_, byte, kRenderingSlack);
    } else {
      std::memset(cursor_, byte, static_cast<size_t>(count));
    }
    cursor_ += count;
  }
  // Writes the steps from level `current` to `target`, "<" down and ">" up.
  // Most notes need none and some need one or two, in no order a branch
  // predictor could learn, so up to kRenderingSlack steps are written as
  // one fixed-size fill, even when there are none.
  void putSteps(int64_t current, int64_t target) {
    // Sixteen steps up, then sixteen down 17 bytes further on.
    static constexpr char kSteps[] = ">>>>>>>>>>>>>>>> <<<<<<<<<<<<<<<<";
    static_assert(sizeof kSteps == 2 * (kRenderingSlack + 1));
    const int64_t steps = target - current;
    const int64_t down = steps >> 63;  // all ones below, else zero
    const uint64_t count = static_cast<uint64_t>((steps ^ down) - down);
    if (__builtin_expect(count <= kRenderingSlack, 1)) {
      std::memcpy(cursor_, kSteps + (down & (kRenderingSlack + 1)), kRenderingSlack);
      cursor_ += count;
    } else {
      repeat(static_cast<int64_t>(count), down != 0 ? '<' : '>');
    }
  }
  int64_t written() const { return cursor_ - start_; }

 private:
  char* start_;
  char* cursor_;
};

int64_t distance(int64_t from, int64_t to) { return to > from ? to - from : from - to; }

// Adds up the sizes of what a WritingSink would write.
class CountingSink {
 public:
  static constexpr bool kWritesBytes = false;
  template <typename Piece>
  void put(const Piece& piece) {
    length_ += static_cast<int64_t>(piece.size());
  }
  void putNote(std::string_view note) { length_ += static_cast<int64_t>(note.size()); }
  void putNonNote(const NoteToken& entry, int64_t /*currentLevel*/) {
    length_ += static_cast<int64_t>(entry.text.size()) + 2;
  }
  void putSteps(int64_t current, int64_t target) { length_ += distance(current, target); }
  int64_t written() const { return length_; }

 private:
  int64_t length_ = 0;
};

// Writes nothing; remembers how far the rendering and the block's own notes
// stand apart after the last absolute octave command ("o4") of the block,
// which both copy.
class OctaveCommandSink {
 public:
  static constexpr bool kWritesBytes = false;
  template <typename Piece>
  void put(const Piece&) {}
  void putNote(std::string_view) {}
  void putNonNote(const NoteToken& entry, int64_t currentLevel) {
    if (entry.text.front() == 'o') shiftAtOctaveCommand_ = currentLevel - entry.octaveLevel;
  }
  void putSteps(int64_t, int64_t) {}
  int64_t shiftAtOctaveCommand() const { return shiftAtOctaveCommand_; }

 private:
  int64_t shiftAtOctaveCommand_ = 0;
};

// A piece of at most kRenderingSlack bytes, held by value: the writer keeps
// it in a register and puts it down with one fixed-size store.
class ShortPiece {
 public:
  explicit ShortPiece(PreparedDefinition::Piece piece) : size_(piece.size) {
    std::memcpy(bytes_, piece.data, kRenderingSlack);
  }
  size_t size() const { return size_; }
  char* putAt(char* cursor) const {
    std::memcpy(cursor, bytes_, kRenderingSlack);
    return cursor + size_;
  }

 private:
  char bytes_[kRenderingSlack];
  size_t size_;
};

// A piece of any size, followed by kRenderingSlack readable bytes.
class AnyPiece {
 public:
  explicit AnyPiece(PreparedDefinition::Piece piece) : bytes_(piece.data), size_(piece.size) {}
  size_t size() const { return size_; }
  char* putAt(char* cursor) const {
    if (size_ <= kRenderingSlack) {
      std::memcpy(cursor, bytes_, kRenderingSlack);
    } else {
      std::memcpy(cursor, bytes_, size_);
    }
    return cursor + size_;
  }

 private:
  const char* bytes_;
  size_t size_;
};

// Where a walk ended: its sink, and the octave level where the rendering ends.
template <typename Sink>
struct WalkEnd {
  Sink sink;
  int64_t level;
};

// The one walk over a block's echo sequence: writing it, measuring it and
// following its octave all take these steps, in the sink they are given. The
// sequence is made from the tokens as it is read (EchoFollower), never kept
// in a list. One loop per style and kind of piece, so that none costs a test
// per note: nearly every definition has only short pieces. The sink is held
// by value, so that the writer's cursor stays in a register: through a
// reference, every byte it writes might change it.
template <int Style, typename Piece, typename Sink>
WalkEnd<Sink> walkInStyle(const TokenList& tokens, EchoCarry& carry,
                          const PreparedDefinition& definition, int64_t levelBefore, Sink out) {
  const Piece mainBefore(definition.mainBefore());
  const Piece mainAfter(definition.mainAfter());
  const Piece echoBefore(definition.echoBefore());
  const Piece echoAfter(definition.echoAfter());

  EchoFollower follower(tokens, carry);
  int64_t currentLevel = levelBefore;
  for (const NoteToken& main : tokens) {
    const bool isNote = isNoteName(main.text);
    const NoteToken echo = follower.echoOfNext();
    follower.pass(main, isNote);
    if (!isNote) {
      out.putNonNote(main, currentLevel);
      continue;
    }
    out.putSteps(currentLevel, main.octaveLevel);
    currentLevel = main.octaveLevel;
    out.put(mainBefore);
    out.putNote(main.text);
    out.put(mainAfter);

    if constexpr (Style == 3) {
      // The echo is the main note an octave down; its steps are in the pieces.
      out.put(echoBefore);
      out.putNote(main.text);
      out.put(echoAfter);
    } else {
      const int64_t mainLevel = currentLevel;
      out.putSteps(currentLevel, echo.octaveLevel);
      currentLevel = echo.octaveLevel;
      out.put(echoBefore);
      out.putNote(echo.text);
      out.put(echoAfter);
      if constexpr (Style == 2) {
        // Back to the main note's level for its repetition, then to the echo's again.
        out.putSteps(currentLevel, mainLevel);
        out.putNote(main.text);
        out.put(echoAfter);
        out.putSteps(mainLevel, currentLevel);
      }
    }
  }
  follower.leave(carry, !tokens.empty());
  return WalkEnd<Sink>{out, currentLevel};
}

template <int Style, typename Sink>
WalkEnd<Sink> walkWithPieces(const TokenList& tokens, EchoCarry& carry,
                             const PreparedDefinition& definition, int64_t levelBefore, Sink out) {
  if constexpr (Sink::kWritesBytes) {
    const bool allShort = definition.mainBefore().size <= kRenderingSlack &&
                          definition.mainAfter().size <= kRenderingSlack &&
                          definition.echoBefore().size <= kRenderingSlack &&
                          definition.echoAfter().size <= kRenderingSlack;
    if (allShort) return walkInStyle<Style, ShortPiece>(tokens, carry, definition, levelBefore, out);
  }
  return walkInStyle<Style, AnyPiece>(tokens, carry, definition, levelBefore, out);
}

// Octave steps count from level 8 at the start of a block.
template <typename Sink>
WalkEnd<Sink> walk(const TokenList& tokens, EchoCarry& carry, const PreparedDefinition& definition,
                   Sink out, int64_t levelBefore = 8) {
  switch (definition.style()) {
    case 2: return walkWithPieces<2>(tokens, carry, definition, levelBefore, out);
    case 3: return walkWithPieces<3>(tokens, carry, definition, levelBefore, out);
    default: return walkWithPieces<1>(tokens, carry, definition, levelBefore, out);
  }
}

}  // namespace

int64_t renderEchoSequence(const TokenList& tokens, const PreparedDefinition& definition,
                           char* destination) {
  EchoCarry carry;
  return walk(tokens, carry, definition, WritingSink(destination)).sink.written();
}

int64_t renderedLength(const TokenList& tokens, const PreparedDefinition& definition) {
  EchoCarry carry;
  return walk(tokens, carry, definition, CountingSink()).sink.written();
}

RenderedStretch renderEchoStretch(const TokenList& stretch, EchoCarry& carry,
                                  const PreparedDefinition& definition, int64_t levelBefore,
                                  char* destination) {
  const WalkEnd<WritingSink> end = walk(stretch, carry, definition, WritingSink(destination), levelBefore);
  return RenderedStretch{end.sink.written(), end.level};
}

RenderedStretch measureEchoStretch(const TokenList& stretch, EchoCarry& carry,
                                   const PreparedDefinition& definition, int64_t levelBefore) {
  const WalkEnd<CountingSink> end = walk(stretch, carry, definition, CountingSink(), levelBefore);
  return RenderedStretch{end.sink.written(), end.level};
}

int64_t octaveShiftAfterRendering(const TokenList& tokens, const PreparedDefinition& definition,
                                  int64_t notesEndLevel) {
  EchoCarry carry;
  const WalkEnd<OctaveCommandSink> end = walk(tokens, carry, definition, OctaveCommandSink());
  return end.level - notesEndLevel - end.sink.shiftAtOctaveCommand();
}

int64_t renderedLengthBound(int64_t tokenCount, int64_t notesLength,
                            const PreparedDefinition& definition) {
  // Per token: a non-note entry adds its text and two spaces; a note adds the
  // pieces around its main entry and its echo (the echo's length twice in
  // style 2) and at most three two-byte note names. Every octave step of the
  // rendering goes back to a "<" or ">" of the notes, and each of those is
  // crossed at most five times (twice by main notes, three times by a style 2
  // echo); non-note texts and octave steps come from disjoint bytes of the
  // notes, so five times the notes' bytes covers both.
  const int64_t perToken =
      static_cast<int64_t>(definition.mainBefore().size + definition.mainAfter().size +
                           definition.echoBefore().size + 2 * definition.echoAfter().size) +
      6;
  int64_t pieceBytes = 0;
  int64_t noteBytes = 0;
  int64_t bound = 0;
  if (__builtin_mul_overflow(tokenCount, perToken, &pieceBytes) ||
      __builtin_mul_overflow(notesLength, int64_t{5}, &noteBytes) ||
      __builtin_add_overflow(pieceBytes, noteBytes, &bound)) {
    return INT64_MAX;
  }
  return bound;
}

}  // namespace quilvane
