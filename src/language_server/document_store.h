#ifndef QUILVANE_LANGUAGE_SERVER_DOCUMENT_STORE_H
#define QUILVANE_LANGUAGE_SERVER_DOCUMENT_STORE_H

#include <map>
#include <optional>
#include <vector>
#include <string>

#include "analysis/song_expansion.h"
#include "language_server/json_rpc.h"
#include "language_server/server_settings.h"
#include "language_server/text_document.h"

namespace quilvane {

// One document the client opened: its text as the client holds it, the
// version the client gave it, and the last analysis of that text.
struct OpenDocument {
  TextDocument document;
  Json version;  // a number, or null where the client gave none
  // analyzeSong of the text under the settings of the time, without the
  // expanded text (what the features read is the record and the warnings),
  // or why the song was refused, which the diagnostics publish.
  Result<SongExpansion> analysis = SongExpansion();
  // What the features read of the last analysis: its record and warnings,
  // none (an empty analysis) where the song was refused.
  const SongExpansion& lastAnalysis() const;
  // The edits of "restore after every block" for this analysis, once asked
  // for (code_actions); none until then.
  std::optional<std::vector<TextReplacement>> restoreEdits;
};

// The documents the client has open, by URI. Nothing is ever read from or
// written to a file: a document is what the client sent.
class DocumentStore {
 public:
  // Opens `uri` with `text` (or replaces it, where the client opens it twice).
  OpenDocument& open(const std::string& uri, std::string text, Json version);
  // The open document `uri`, or null.
  OpenDocument* find(const std::string& uri);
  // Forgets `uri`; false when it was not open.
  bool close(const std::string& uri);
  std::map<std::string, OpenDocument>& documents() { return documents_; }

 private:
  std::map<std::string, OpenDocument> documents_;
};

// Applies the contentChanges of a didChange to `document` in order: an
// entry with a "range" replaces that range (positions in `encoding`, read
// as TextDocument::offsetOf reads them; a start after the end is taken as
// the same range the other way round), one without replaces the whole
// text. Stops at the first entry that is not of that shape, leaving the
// entries before it made, and says what is wrong; empty when all were made.
std::string applyContentChanges(TextDocument& document, const Json& changes,
                                PositionEncoding encoding);

// Analyzes the document's text under `settings`, keeping no expanded text:
// the blocks are recorded without their `expansion`.
Result<SongExpansion> analyzeDocument(const TextDocument& document, const WarningSettings& settings);

// What the block that opens at the file offset `opening` became, as the
// expansion of the whole text makes it (a block's rendering may depend on
// the blocks before it); empty where no block opens there. The text is
// expanded again for it: worth it for the one block a hover shows.
std::string blockExpansion(const TextDocument& document, int64_t opening);

// A position read from its JSON ({"line": L, "character": C}, each a whole
// number from 0); false when it is not one.
bool readPosition(const Json& value, DocumentPosition& position);

}  // namespace quilvane

#endif
