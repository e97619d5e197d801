#ifndef QUILVANE_LANGUAGE_SERVER_PROTOCOL_TYPES_H
#define QUILVANE_LANGUAGE_SERVER_PROTOCOL_TYPES_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/warnings.h"
#include "language_server/json_rpc.h"
#include "language_server/server_settings.h"
#include "language_server/text_document.h"

namespace quilvane {

// What the client said it can do, as far as the server's answers depend on it.
struct ClientFeatures {
  PositionEncoding encoding = PositionEncoding::utf16;
  bool markdown = true;               // hover contents may be Markdown
  bool hierarchicalSymbols = true;    // DocumentSymbol rather than SymbolInformation
  bool versionedEdits = false;        // WorkspaceEdit.documentChanges
};

// Reads the capabilities of `initialize`: UTF-8 positions where the client
// offers them (general.positionEncodings), else UTF-16; Markdown unless the
// hover's contentFormat leaves it out; hierarchical symbols and versioned
// edits where the client says it takes them.
ClientFeatures readClientFeatures(const Json& capabilities);

// The protocol's name of `encoding`: "utf-16", "utf-8".
const char* encodingName(PositionEncoding encoding);

// What the server answers `initialize` with: the capabilities it has, and
// its name and version.
Json initializeResult(PositionEncoding encoding, std::string_view version);

// A Position and a Range as JSON.
Json positionJson(DocumentPosition position);
Json rangeJson(DocumentPosition start, DocumentPosition end);
// The Range of the bytes from `start` up to `end` of `document`.
Json byteRangeJson(const TextDocument& document, int64_t start, int64_t end,
                   PositionEncoding encoding);

// A WorkspaceEdit that makes `edits` (byte offsets, not overlapping) in the
// document `uri`, as TextEdits: in "documentChanges" with the document's
// version where the client takes that, else in "changes".
Json workspaceEdit(const std::string& uri, const Json& version, const TextDocument& document,
                   const std::vector<TextReplacement>& edits, const ClientFeatures& client);

}  // namespace quilvane

#endif
