#include "language_server/song_diagnostics.h"

#include <algorithm>
#include <charconv>

namespace quilvane {

Json diagnosticJson(const Warning& diagnostic, const WarningSettings& settings,
                    PositionFinder& starts, PositionFinder& ends) {
  const bool error = settings.errors[static_cast<size_t>(diagnostic.kind)];
  return {{"range", rangeJson(starts.positionOf(diagnostic.fileOffset),
                              ends.positionOf(diagnostic.rangeEnd))},
          {"severity", error ? 1 : 2},
          {"code", warningKindName(diagnostic.kind)},
          {"source", "quilvane"},
          {"message", std::string(diagnostic.message())}};
}

namespace {

// The JSON text of one diagnostic, as fixed words around the values that
// change (describeBody puts them together). The messages
// are UTF-8 as visibleText makes them, and a URI came as JSON text: in a
// string, only quotes, backslashes and control characters need escapes.
constexpr std::string_view kFirstOpening = "{\"range\":{\"start\":";
constexpr std::string_view kLaterOpening = ",{\"range\":{\"start\":";
constexpr std::string_view kLine = "{\"line\":";
constexpr std::string_view kCharacter = ",\"character\":";
constexpr std::string_view kPositionEnd = "}";
constexpr std::string_view kRangeEnd = ",\"end\":";
constexpr std::string_view kErrorSeverity = "},\"severity\":1,\"code\":\"";
constexpr std::string_view kWarningSeverity = "},\"severity\":2,\"code\":\"";
constexpr std::string_view kSource = "\",\"source\":\"quilvane\",\"message\":";
constexpr std::string_view kDiagnosticEnd = "}";
constexpr std::string_view kBodyEnd = "]}}";

// The escape of a byte that needs one in a JSON string, or an empty view.
// A control byte without a short form is written \u00XX (six bytes).
std::string_view shortEscape(char byte) {
  switch (byte) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return {};
  }
}
bool needsEscape(char byte) {
  return byte == '"' || byte == '\\' || static_cast<unsigned char>(byte) < 0x20;
}

size_t digitCount(int64_t number) {
  char digits[24];
  return static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits);
}

// Adds up the bytes a body would have: the same calls as the writer's, so
// the two cannot disagree on a byte.
class BodyLength {
 public:
  void text(std::string_view words) { length_ += words.size(); }
  void number(int64_t value) { length_ += digitCount(value); }
  void string(std::string_view value) {
    length_ += value.size() + 2;
    for (const char byte : value) {
      if (needsEscape(byte)) length_ += shortEscape(byte).empty() ? 5 : 1;
    }
  }
  size_t length() const { return length_; }

 private:
  size_t length_ = 0;
};

// Writes a body to the output a piece at a time. Its room is taken when it
// is made, before the first byte is written: nothing after that allocates,
// so running out of memory can never cut a message short.
class PieceWriter {
 public:
  static constexpr size_t kPieceSize = size_t{1} << 20;

  explicit PieceWriter(MessageOutput& output) : output_(output) { piece_.reserve(kPieceSize); }

  void text(std::string_view words) {
    if (piece_.size() + words.size() > kPieceSize) flush();
    if (words.size() > kPieceSize) {
      written_ = written_ && output_.write(words);
      return;
    }
    piece_.append(words);
  }
  void number(int64_t value) {
    char digits[24];
    text({digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits)});
  }
  void string(std::string_view value) {
    text("\"");
    size_t plainFrom = 0;  // bytes that need no escape go a run at a time
    for (size_t at = 0; at < value.size(); ++at) {
      if (!needsEscape(value[at])) continue;
      text(value.substr(plainFrom, at - plainFrom));
      plainFrom = at + 1;
      const std::string_view escape = shortEscape(value[at]);
      if (!escape.empty()) {
        text(escape);
      } else {
        static constexpr char kHex[] = "0123456789abcdef";
        const char unicode[] = {'\\', 'u', '0', '0', kHex[(value[at] >> 4) & 0xF], kHex[value[at] & 0xF]};
        text({unicode, sizeof unicode});
      }
    }
    text(value.substr(plainFrom));
    text("\"");
  }
  // Writes what is held; false where the output failed, now or before.
  bool flush() {
    if (!piece_.empty()) written_ = written_ && output_.write(piece_);
    piece_.clear();
    return written_;
  }

 private:
  MessageOutput& output_;
  std::string piece_;
  bool written_ = true;
};

// The body of a publication, given to a BodyLength or a PieceWriter: the
// one description of its bytes. `version` is the version's JSON text, or
// empty where the document has none.
template <typename Sink>
void describeBody(Sink& sink, const std::string& uri, std::string_view version,
                  const OpenDocument& document, const WarningSettings& settings,
                  PositionEncoding encoding) {
  sink.text("{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/publishDiagnostics\",\"params\":{\"uri\":");
  sink.string(uri);
  if (!version.empty()) {
    sink.text(",\"version\":");
    sink.text(version);
  }
  sink.text(",\"diagnostics\":[");
  PositionFinder starts(document.document, encoding);
  PositionFinder ends(document.document, encoding);
  bool first = true;
  for (const Warning& diagnostic : document.analysis->warnings) {
    const DocumentPosition start = starts.positionOf(diagnostic.fileOffset);
    const DocumentPosition end = ends.positionOf(diagnostic.rangeEnd);
    sink.text(first ? kFirstOpening : kLaterOpening);
    first = false;
    sink.text(kLine);
    sink.number(start.line);
    sink.text(kCharacter);
    sink.number(start.character);
    sink.text(kPositionEnd);
    sink.text(kRangeEnd);
    sink.text(kLine);
    sink.number(end.line);
    sink.text(kCharacter);
    sink.number(end.character);
    sink.text(kPositionEnd);
    sink.text(settings.errors[static_cast<size_t>(diagnostic.kind)] ? kErrorSeverity : kWarningSeverity);
    sink.text(warningKindName(diagnostic.kind));  // names are plain ASCII words
    sink.text(kSource);
    sink.string(diagnostic.message());
    sink.text(kDiagnosticEnd);
  }
  sink.text(kBodyEnd);
}

}  // namespace

bool writeDiagnosticsMessage(MessageOutput& output, const std::string& uri,
                             const OpenDocument& document, const WarningSettings& settings,
                             PositionEncoding encoding) {
  if (!document.analysis) {
    Json params = {{"uri", uri},
                   {"diagnostics",
                    {{{"range", rangeJson({0, 0}, {0, 0})},
                      {"severity", 1},
                      {"source", "quilvane"},
                      {"message", document.analysis.failure().reason}}}}};
    if (!document.version.is_null()) params["version"] = document.version;
    return output.write(framedMessage(notificationMessage("textDocument/publishDiagnostics",
                                                          std::move(params))));
  }
  const std::string version = document.version.is_null() ? std::string() : jsonText(document.version);
  BodyLength length;
  describeBody(length, uri, version, document, settings, encoding);
  const std::string header = messageHeader(length.length());
  PieceWriter writer(output);
  writer.text(header);
  describeBody(writer, uri, version, document, settings, encoding);
  return writer.flush();
}

}  // namespace quilvane
