#include "expansion/echo_renderer.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace quilvane {

namespace {

int echoStyle(const BlockHeader& header) {
  return header.echomode == 2 || header.echomode == 3 ? header.echomode : 1;
}

// Puts the pieces of a rendering one after another into memory whose size is
// known beforehand, with kRenderingSlack bytes to spare after it. Short
// pieces are moved in fixed strides that the slack takes the excess of: a
// block's rendering is made of thousands of one- to three-byte pieces.
class PieceWriter {
 public:
  explicit PieceWriter(char* destination) : start_(destination), cursor_(destination) {}

  template <typename Piece>
  void put(const Piece& piece) {
    cursor_ = piece.putAt(cursor_);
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

}  // namespace

RenderingPieces::RenderingPieces(const BlockHeader& header) : style_(echoStyle(header)) {
  const bool timbresDiffer = header.timbre != header.timebre2;
  const std::string_view mainTimbre = timbresDiffer ? header.timbre : std::string_view();
  const std::string_view echoTimbre = timbresDiffer ? header.timebre2 : std::string_view();
  // Twice a 32-bit value always fits in 64 bits.
  const std::string doubledLength = std::to_string(2 * static_cast<int64_t>(header.length2Value));
  mainBefore_ = add({header.notevol, mainTimbre});
  mainAfter_ = add({header.length});
  if (style_ == 3) {
    echoBefore_ = add({echoTimbre, header.echovol, "<"});
    echoAfter_ = add({header.length2, ">"});
  } else {
    echoBefore_ = add({header.echovol, echoTimbre});
    echoAfter_ = add({style_ == 1 ? header.length2 : std::string_view(doubledLength)});
  }
}

RenderingPieces::Piece RenderingPieces::add(std::initializer_list<std::string_view> parts) {
  const size_t offset = storage_.size();
  for (std::string_view part : parts) storage_ += part;
  const size_t size = storage_.size() - offset;
  storage_.append(kRenderingSlack, '\0');
  return Piece{offset, size};
}

std::string renderEchoSequence(const EchoSequence& sequence, const BlockHeader& header) {
  const RenderingPieces pieces(header);
  const size_t length = static_cast<size_t>(renderedLength(sequence, pieces));
  std::string rendered(length + kRenderingSlack, '\0');
  writeEchoSequence(sequence, pieces, rendered.data());
  rendered.resize(length);
  return rendered;
}

int64_t renderedLength(const EchoSequence& sequence, const BlockHeader& header) {
  return renderedLength(sequence, RenderingPieces(header));
}

int64_t writeEchoSequence(const EchoSequence& sequence, const BlockHeader& header,
                          char* destination) {
  return writeEchoSequence(sequence, RenderingPieces(header), destination);
}

// Follows the walk of writeEchoSequence step for step, adding sizes instead
// of writing; the tests hold the two to the same result.
int64_t renderedLength(const EchoSequence& sequence, const RenderingPieces& pieces) {
  const int64_t mainPieces = static_cast<int64_t>(pieces.mainBefore().size + pieces.mainAfter().size);
  const int64_t echoPieces = static_cast<int64_t>(pieces.echoBefore().size + pieces.echoAfter().size);
  int64_t length = 0;
  int64_t currentLevel = 8;
  size_t index = 0;
  while (index < sequence.size()) {
    const NoteToken& entry = sequence[index++];
    const int64_t text = static_cast<int64_t>(entry.text.size());
    if (!isNoteName(entry.text)) {
      length += text + 2;
      continue;
    }
    length += distance(currentLevel, entry.octaveLevel) + mainPieces + text;
    currentLevel = entry.octaveLevel;
    if (index >= sequence.size()) break;
    const NoteToken& echo = sequence[index++];
    if (pieces.style() == 3) {
      length += echoPieces + text;
      continue;
    }
    const int64_t steps = distance(currentLevel, echo.octaveLevel);
    currentLevel = echo.octaveLevel;
    length += steps + echoPieces + static_cast<int64_t>(echo.text.size());
    if (pieces.style() == 2) length += 2 * steps + text + static_cast<int64_t>(pieces.echoAfter().size);
  }
  return length;
}

int64_t renderedLengthBound(int64_t tokenCount, int64_t notesLength, const RenderingPieces& pieces) {
  // Per token: a non-note entry adds its text and two spaces; a note adds the
  // pieces around its main entry and its echo (the echo's length twice in
  // style 2) and at most three two-byte note names. Non-note texts and octave
  // steps come from disjoint bytes of the notes, and each step byte is
  // crossed at most five times, so five times the notes' bytes covers both.
  const int64_t perToken = static_cast<int64_t>(pieces.mainBefore().size + pieces.mainAfter().size +
                                                pieces.echoBefore().size +
                                                2 * pieces.echoAfter().size) + 6;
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

namespace {

// A piece of at most kRenderingSlack bytes, held by value: the writer keeps
// it in a register and puts it down with one fixed-size store.
class ShortPiece {
 public:
  ShortPiece(const RenderingPieces& pieces, RenderingPieces::Piece piece) : size_(piece.size) {
    std::memcpy(bytes_, pieces.data(piece), kRenderingSlack);
  }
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
  AnyPiece(const RenderingPieces& pieces, RenderingPieces::Piece piece)
      : bytes_(pieces.data(piece)), size_(piece.size) {}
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

// One loop per style, kind of piece and note test, so that none costs a test
// per note: nearly every definition has only short pieces.
template <int Style, typename Piece, NoteTest Test>
int64_t writeInStyle(const EchoSequence& sequence, const RenderingPieces& pieces,
                     char* destination) {
  const Piece mainBefore(pieces, pieces.mainBefore());
  const Piece mainAfter(pieces, pieces.mainAfter());
  const Piece echoBefore(pieces, pieces.echoBefore());
  const Piece echoAfter(pieces, pieces.echoAfter());

  PieceWriter out(destination);
  int64_t currentLevel = 8;
  const NoteToken* entry = sequence.data();
  const NoteToken* const end = entry + sequence.size();
  while (entry < end) {
    const NoteToken& main = *entry++;
    if (!isNoteToken<Test>(main)) {
      out.put(' ');
      out.put(main.text);
      out.put(' ');
      continue;
    }
    out.putSteps(currentLevel, main.octaveLevel);
    currentLevel = main.octaveLevel;
    out.put(mainBefore);
    out.putNote(main.text);
    out.put(mainAfter);
    if (entry == end) break;  // a main entry always has its echo; stay safe if not
    const NoteToken& echo = *entry++;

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
  return out.written();
}

template <int Style, NoteTest Test>
int64_t writeInStyle(const EchoSequence& sequence, const RenderingPieces& pieces,
                     char* destination) {
  const bool allShort = pieces.mainBefore().size <= kRenderingSlack &&
                        pieces.mainAfter().size <= kRenderingSlack &&
                        pieces.echoBefore().size <= kRenderingSlack &&
                        pieces.echoAfter().size <= kRenderingSlack;
  return allShort ? writeInStyle<Style, ShortPiece, Test>(sequence, pieces, destination)
                  : writeInStyle<Style, AnyPiece, Test>(sequence, pieces, destination);
}

template <NoteTest Test>
int64_t writeWithTest(const EchoSequence& sequence, const RenderingPieces& pieces,
                      char* destination) {
  switch (pieces.style()) {
    case 2: return writeInStyle<2, Test>(sequence, pieces, destination);
    case 3: return writeInStyle<3, Test>(sequence, pieces, destination);
    default: return writeInStyle<1, Test>(sequence, pieces, destination);
  }
}

}  // namespace

int64_t writeEchoSequence(const EchoSequence& sequence, const RenderingPieces& pieces,
                          char* destination) {
  return writeWithTest<NoteTest::name>(sequence, pieces, destination);
}

int64_t writeTokenizedEchoSequence(const EchoSequence& sequence, const RenderingPieces& pieces,
                                   char* destination) {
  return writeWithTest<NoteTest::firstByte>(sequence, pieces, destination);
}

int64_t octaveShiftAfterRendering(const EchoSequence& sequence, const BlockHeader& header,
                                  int64_t notesEndLevel) {
  const int style = echoStyle(header);
  int64_t currentLevel = 8;
  int64_t shiftAtOctaveCommand = 0;
  size_t index = 0;
  while (index < sequence.size()) {
    const NoteToken& entry = sequence[index++];
    if (!isNoteName(entry.text)) {
      if (entry.text.front() == 'o') shiftAtOctaveCommand = currentLevel - entry.octaveLevel;
      continue;
    }
    currentLevel = entry.octaveLevel;
    if (index >= sequence.size()) break;
    const NoteToken& echo = sequence[index++];
    if (style != 3) currentLevel = echo.octaveLevel;
  }
  return currentLevel - notesEndLevel - shiftAtOctaveCommand;
}

}  // namespace quilvane
