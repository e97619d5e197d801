#ifndef QUILVANE_LANGUAGE_SERVER_SONG_COMPLETION_H
#define QUILVANE_LANGUAGE_SERVER_SONG_COMPLETION_H

#include "language_server/document_store.h"
#include "language_server/json_rpc.h"
#include "language_server/protocol_types.h"

namespace quilvane {

// The completions at `position`, as a CompletionList (never incomplete):
//   - after "EK" and any digits (not "@EK"): each number a definition
//     fills, 1 to 127, as "EK" and the number, replacing the "EK" and the
//     digits typed, with the definition's line as its detail;
//   - inside the braces of a definition ("@EK1 = { 8 1|"): the values the
//     song's other definitions give the field the cursor is in (counted as
//     the definition counts its fields, runs of spaces separating them),
//     and for echomode the three styles, replacing what the field holds
//     before the cursor.
// Elsewhere an empty list.
Json completionAt(const OpenDocument& document, DocumentPosition position,
                  const ClientFeatures& client);

}  // namespace quilvane

#endif
