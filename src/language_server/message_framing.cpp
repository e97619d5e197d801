#include "language_server/message_framing.h"

#include <algorithm>
#include <array>
#include <optional>

namespace quilvane {

namespace {

// A header line is a few dozen bytes; one longer than this is kept by its
// last bytes only, where a "Content-Length:" after a lost body would stand.
constexpr size_t kLongestHeaderLine = 4096;
// Real headers have one or two fields.
constexpr int kMostHeaderLines = 32;
// Bodies are read, and refused ones dropped, a piece of this size at a time.
constexpr size_t kReadPiece = size_t{1} << 20;
constexpr size_t kDropPiece = size_t{64} << 10;

constexpr std::string_view kLengthField = "content-length:";

char lowerCase(char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : byte; }

// Where "Content-Length:" (in any case) starts in `line`, or npos.
size_t findLengthField(std::string_view line) {
  if (line.size() < kLengthField.size()) return std::string_view::npos;
  for (size_t at = 0; at + kLengthField.size() <= line.size(); ++at) {
    size_t matched = 0;
    while (matched < kLengthField.size() && lowerCase(line[at + matched]) == kLengthField[matched]) {
      ++matched;
    }
    if (matched == kLengthField.size()) return at;
  }
  return std::string_view::npos;
}

// The decimal number `text` stands for, spaces around it allowed; saturates
// far above any limit. None when it is no number.
std::optional<int64_t> lengthValue(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    constexpr int64_t kSaturated = int64_t{1} << 62;
    value = value > kSaturated / 10 ? kSaturated : std::min(value * 10 + (digit - '0'), kSaturated);
  }
  return value;
}

// A header field: a name of visible bytes other than ":", then ":".
bool isHeaderField(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char byte) { return byte > ' ' && byte < 127; });
}

}  // namespace

MessageReader::MessageReader(MessageInput& input, int64_t maximumLength)
    : input_(input), maximumLength_(maximumLength) {}

MessageReader::LineEnd MessageReader::readHeaderLine(std::string& line, bool& overlong) {
  line.clear();
  overlong = false;
  char byte = 0;
  while (input_.read(&byte, 1) == 1) {
    if (byte == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return LineEnd::lineEnd;
    }
    line.push_back(byte);
    if (line.size() > 2 * kLongestHeaderLine) {
      line.erase(0, line.size() - kLongestHeaderLine);
      overlong = true;
    }
  }
  return LineEnd::endOfInput;
}

ReadMessage MessageReader::next() {
  ReadMessage read;
  // The declared length; -1 until a Content-Length is read. (A plain number
  // rather than std::optional: MinGW's GCC 12 takes the optional for
  // uninitialized when it is read after the loop.)
  int64_t length = -1;
  std::string problem;
  int lines = 0;
  std::string line;
  bool overlong = false;
  for (;;) {
    if (readHeaderLine(line, overlong) == LineEnd::endOfInput) {
      read.outcome = ReadMessage::Outcome::endOfInput;
      return read;
    }
    if (line.empty()) {
      if (lines == 0) continue;  // a stray line end between messages
      break;
    }
    ++lines;
    std::string_view field = line;
    const size_t lengthAt = findLengthField(field);
    if (lengthAt != std::string_view::npos) {
      // Bytes before it are what is left of a body whose length was not
      // known: the header of the next message starts here.
      if (lengthAt > 0 || overlong) {
        length = -1;
        problem.clear();
        lines = 1;
      }
      const std::optional<int64_t> value = lengthValue(field.substr(lengthAt + kLengthField.size()));
      if (!value) {
        problem = "its Content-Length is no number";
      } else if (length >= 0 && length != *value) {
        problem = "it gives two different Content-Lengths";
      } else {
        length = *value;
      }
    } else if (overlong) {
      problem = "a header line is longer than " + std::to_string(kLongestHeaderLine) + " bytes";
    } else if (!isHeaderField(field)) {
      problem = "a header line is no \"Name: value\" field";
    }
    if (lines > kMostHeaderLines) {
      problem = "it has more than " + std::to_string(kMostHeaderLines) + " lines";
      break;
    }
  }
  if (problem.empty() && length < 0) problem = "it has no Content-Length";
  if (!problem.empty()) {
    read.outcome = ReadMessage::Outcome::malformedHeader;
    read.problem = "the message header is malformed: " + problem;
    return read;
  }
  if (length > maximumLength_) {
    // Dropped a piece at a time, as it arrives: the declared size is never held.
    std::array<char, kDropPiece> piece;
    int64_t left = length;
    while (left > 0) {
      const size_t wanted = static_cast<size_t>(std::min<int64_t>(left, kDropPiece));
      const size_t got = input_.read(piece.data(), wanted);
      left -= static_cast<int64_t>(got);
      if (got < wanted) break;
    }
    read.outcome = ReadMessage::Outcome::tooLong;
    read.problem = "the message declares " + std::to_string(length) +
                   " bytes, more than the " + std::to_string(maximumLength_) +
                   " a message may have; it was skipped";
    return read;
  }
  const size_t total = static_cast<size_t>(length);
  while (read.body.size() < total) {
    const size_t have = read.body.size();
    const size_t wanted = std::min(total - have, kReadPiece);
    read.body.resize(have + wanted);
    const size_t got = input_.read(read.body.data() + have, wanted);
    read.body.resize(have + got);
    if (got < wanted) {
      read.outcome = ReadMessage::Outcome::truncatedBody;
      read.problem = "the input ended " + std::to_string(total - read.body.size()) +
                     " bytes short of the message's Content-Length of " + std::to_string(total);
      return read;
    }
  }
  read.outcome = ReadMessage::Outcome::message;
  return read;
}

std::string messageHeader(size_t length) {
  return "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

std::string framedMessage(std::string_view body) {
  std::string message = messageHeader(body.size());
  message.append(body);
  return message;
}

}  // namespace quilvane
