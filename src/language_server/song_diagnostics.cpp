#include "language_server/song_diagnostics.h"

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

// `text` as a JSON string. The messages are UTF-8 as visibleText makes
// them, and a URI came as JSON text: only quotes, backslashes and control
// characters need escapes.
void appendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t plainFrom = 0;  // bytes that need no escape are appended a run at a time
  for (size_t at = 0; at < text.size(); ++at) {
    const char byte = text[at];
    if (byte != '"' && byte != '\\' && static_cast<unsigned char>(byte) >= 0x20) continue;
    out.append(text.substr(plainFrom, at - plainFrom));
    plainFrom = at + 1;
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {  // the other control characters
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out.push_back(kHex[(byte >> 4) & 0xF]);
        out.push_back(kHex[byte & 0xF]);
      }
    }
  }
  out.append(text.substr(plainFrom));
  out.push_back('"');
}

void appendNumber(std::string& out, int64_t number) {
  char digits[24];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, number);
  out.append(digits, written.ptr);
}

void appendPosition(std::string& out, DocumentPosition position) {
  out += "{\"line\":";
  appendNumber(out, position.line);
  out += ",\"character\":";
  appendNumber(out, position.character);
  out += "}";
}

}  // namespace

std::string publishDiagnosticsMessage(const std::string& uri, const OpenDocument& document,
                                      const WarningSettings& settings, PositionEncoding encoding) {
  if (!document.analysis) {
    Json params = {{"uri", uri},
                   {"diagnostics",
                    {{{"range", rangeJson({0, 0}, {0, 0})},
                      {"severity", 1},
                      {"source", "quilvane"},
                      {"message", document.analysis.failure().reason}}}}};
    if (!document.version.is_null()) params["version"] = document.version;
    return notificationMessage("textDocument/publishDiagnostics", std::move(params));
  }
  const SongExpansion& analysis = document.analysis.value();
  std::string out = "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/publishDiagnostics\",\"params\":{\"uri\":";
  appendJsonString(out, uri);
  if (!document.version.is_null()) out += ",\"version\":" + jsonText(document.version);
  out += ",\"diagnostics\":[";
  // The body's whole size, reserved once, so that it is never copied as it
  // grows: each message (longer only where it needs escapes, which few
  // do) and what stands around it, at most 160 bytes.
  size_t bodySize = out.size() + 8;
  for (const Warning& diagnostic : analysis.warnings) bodySize += diagnostic.message().size() + 160;
  out.reserve(bodySize);
  PositionFinder starts(document.document, encoding);
  PositionFinder ends(document.document, encoding);
  bool first = true;
  for (const Warning& diagnostic : analysis.warnings) {
    out += first ? "{\"range\":{\"start\":" : ",{\"range\":{\"start\":";
    first = false;
    appendPosition(out, starts.positionOf(diagnostic.fileOffset));
    out += ",\"end\":";
    appendPosition(out, ends.positionOf(diagnostic.rangeEnd));
    out += settings.errors[static_cast<size_t>(diagnostic.kind)] ? "},\"severity\":1,\"code\":\""
                                                                  : "},\"severity\":2,\"code\":\"";
    out += warningKindName(diagnostic.kind);  // names are plain ASCII words
    out += "\",\"source\":\"quilvane\",\"message\":";
    appendJsonString(out, diagnostic.message());
    out += "}";
  }
  out += "]}}";
  return out;
}

}  // namespace quilvane
