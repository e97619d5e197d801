#ifndef QUILVANE_LANGUAGE_SERVER_MESSAGE_FRAMING_H
#define QUILVANE_LANGUAGE_SERVER_MESSAGE_FRAMING_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quilvane {

// The bytes a language server reads, as the driver gives them (standard
// input, in binary mode) or a test does (a string).
class MessageInput {
 public:
  virtual ~MessageInput() = default;
  // Reads `count` bytes into `buffer`, waiting for them as long as the input
  // lasts; gives fewer only where the input ended (or failed) first. The
  // reader asks only for bytes a message is due to have, so the wait never
  // outlasts the client's own message.
  virtual size_t read(char* buffer, size_t count) = 0;
};

// The bytes a language server writes: framed messages, one after another.
// A message comes whole or in pieces, each piece following the one before
// (a long one is never held whole); no message starts before the one before
// it has ended.
class MessageOutput {
 public:
  virtual ~MessageOutput() = default;
  // Writes `bytes`, the next bytes of the stream, and hands them on at once
  // (flushes); false when they could not be written (the client has gone).
  virtual bool write(std::string_view bytes) = 0;
};

// The longest body a message may declare: 64 MiB, room for a song of tens
// of megabytes as a JSON string. A longer one is refused unread.
inline constexpr int64_t kMaximumMessageLength = int64_t{64} << 20;

// What reading the next message gave.
struct ReadMessage {
  enum class Outcome {
    message,          // `body` holds a whole message
    malformedHeader,  // the header had no usable Content-Length; `problem` says what
    tooLong,          // the declared length passes the limit: the body was skipped unread
    truncatedBody,    // the input ended before the declared length
    endOfInput,       // the input ended between messages (or inside a header)
  };
  Outcome outcome = Outcome::endOfInput;
  std::string body;
  std::string problem;  // for the outcomes other than `message`: one line
};

// Reads the messages of the base protocol, each a header (lines "Name:
// value" ended by CR LF, then an empty line) and a body of exactly the
// header's Content-Length bytes.
//
// Never trusts the header: a header without a Content-Length, with one that
// is no number or with two that differ, or with a line that is no header
// field, is reported as malformed (its body, of unknown length, is then
// passed over up to the next line that holds "Content-Length:", which is
// read as a header from there); a length above `maximumLength` is refused
// and its bytes read and dropped a piece at a time, never held; a body is
// held only as its bytes arrive, so a length that lies costs no more memory
// than the bytes sent. Header lines may end in a bare LF; header lines and
// header blocks have limits of their own, so no input makes the reader hold
// more than a few kilobytes outside a body.
class MessageReader {
 public:
  explicit MessageReader(MessageInput& input, int64_t maximumLength = kMaximumMessageLength);
  ReadMessage next();

 private:
  enum class LineEnd { lineEnd, endOfInput };
  // Reads one header line into `line` without its line end; keeps only its
  // last bytes when it is very long, and says so in `overlong`.
  LineEnd readHeaderLine(std::string& line, bool& overlong);

  MessageInput& input_;
  int64_t maximumLength_;
};

// The header that frames a body of `length` bytes.
std::string messageHeader(size_t length);
// `body` with the header that frames it.
std::string framedMessage(std::string_view body);

}  // namespace quilvane

#endif
