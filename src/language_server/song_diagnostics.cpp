#include "language_server/song_diagnostics.h"

namespace quilvane {

Json diagnosticJson(const SongDiagnostic& diagnostic, const WarningSettings& settings,
                    PositionFinder& starts, PositionFinder& ends) {
  const bool error = settings.errors[static_cast<size_t>(diagnostic.kind)];
  return {{"range", rangeJson(starts.positionOf(diagnostic.start), ends.positionOf(diagnostic.end))},
          {"severity", error ? 1 : 2},
          {"code", warningKindName(diagnostic.kind)},
          {"source", "quilvane"},
          {"message", diagnostic.message}};
}

namespace {

// `text` as a JSON string. The messages are UTF-8 as visibleText makes
// them, and a URI came as JSON text: only quotes, backslashes and control
// characters need escapes.
void appendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char byte : text) {
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(byte) < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out.push_back(kHex[(byte >> 4) & 0xF]);
          out.push_back(kHex[byte & 0xF]);
        } else {
          out.push_back(byte);
        }
    }
  }
  out.push_back('"');
}

void appendPosition(std::string& out, DocumentPosition position) {
  out += "{\"line\":" + std::to_string(position.line) + ",\"character\":" +
         std::to_string(position.character) + "}";
}

}  // namespace

std::string publishDiagnosticsMessage(const std::string& uri, const OpenDocument& document,
                                      const WarningSettings& settings, PositionEncoding encoding) {
  const SongExpansion& analysis = document.analysis;
  if (!analysis.succeeded) {
    Json params = {{"uri", uri},
                   {"diagnostics",
                    {{{"range", rangeJson({0, 0}, {0, 0})},
                      {"severity", 1},
                      {"source", "quilvane"},
                      {"message", analysis.message}}}}};
    if (!document.version.is_null()) params["version"] = document.version;
    return notificationMessage("textDocument/publishDiagnostics", std::move(params));
  }
  std::string out = "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/publishDiagnostics\",\"params\":{\"uri\":";
  appendJsonString(out, uri);
  if (!document.version.is_null()) out += ",\"version\":" + jsonText(document.version);
  out += ",\"diagnostics\":[";
  PositionFinder starts(document.document, encoding);
  PositionFinder ends(document.document, encoding);
  bool first = true;
  for (const SongDiagnostic& diagnostic : analysis.diagnostics) {
    out += first ? "{\"range\":{\"start\":" : ",{\"range\":{\"start\":";
    first = false;
    appendPosition(out, starts.positionOf(diagnostic.start));
    out += ",\"end\":";
    appendPosition(out, ends.positionOf(diagnostic.end));
    out += settings.errors[static_cast<size_t>(diagnostic.kind)] ? "},\"severity\":1,\"code\":\""
                                                                  : "},\"severity\":2,\"code\":\"";
    out += warningKindName(diagnostic.kind);  // names are plain ASCII words
    out += "\",\"source\":\"quilvane\",\"message\":";
    appendJsonString(out, diagnostic.message);
    out += "}";
  }
  out += "]}}";
  return out;
}

}  // namespace quilvane
