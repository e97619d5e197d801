#ifndef QUILVANE_LANGUAGE_SERVER_SONG_NAVIGATION_H
#define QUILVANE_LANGUAGE_SERVER_SONG_NAVIGATION_H

#include <string>

#include "language_server/document_store.h"
#include "language_server/json_rpc.h"
#include "language_server/protocol_types.h"

namespace quilvane {

// What the analysis says about the place `position`, as a Hover, or null:
//   - in an echo block (from its "EK" up to the end of its closing): the
//     definition it uses (its line, or that none fills its number) and the
//     MML the block expands to, as a code block of language "mml" (cut after
//     8 KiB), and what --restore would write after it;
//   - on the line of a definition that changed a slot (from its "@EK" to the
//     line's end): each field by name, and whether a later definition of the
//     number overrides it.
// Markdown where the client takes it, else plain text of the same lines.
Json hoverAt(const OpenDocument& document, DocumentPosition position, const ClientFeatures& client);

// The Location of the definition that the block opened at `position` uses
// (on its "EK" and number): the "@EK" and number of the last definition of
// that number, which is the one blocks use. Null elsewhere, and where no
// definition fills the number.
Json definitionAt(const std::string& uri, const OpenDocument& document, DocumentPosition position,
                  const ClientFeatures& client);

// The symbols of the document: each definition that changed a slot
// ("@EK1", a Constant, over its line up to the line end) and each block
// that stands in the song ("EK1", an Event, from its opening to the end of
// its closing), in the song's order; DocumentSymbol where the client takes
// it, else SymbolInformation.
Json documentSymbols(const std::string& uri, const OpenDocument& document,
                     const ClientFeatures& client);

}  // namespace quilvane

#endif
