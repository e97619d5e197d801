#ifndef QUILVANE_LANGUAGE_SERVER_CODE_ACTIONS_H
#define QUILVANE_LANGUAGE_SERVER_CODE_ACTIONS_H

#include <string>

#include "language_server/document_store.h"
#include "language_server/json_rpc.h"
#include "language_server/protocol_types.h"
#include "language_server/server_settings.h"

namespace quilvane {

// The code actions for the range from `start` to `end` of a document and its
// last analysis:
//   - for each warning with a fix whose range meets the range (touching
//     counts, so that a cursor at either end of a warning finds it), a
//     "quickfix" that makes its fix, preferred (each warning has one fix),
//     with the warning's Diagnostic as published;
//   - "source.fixAll": the fixes of every warning that has one, as
//     fixesOfWarnings gathers them (a fix that overlaps one taken before is
//     left for the next time), where there is any;
//   - "source.quilvane.restore": after each block closed by "EKOF", what
//     --restore would write after its rendering, where any block needs it
//     and the song so written expands to what --restore makes of it (the
//     edits are checked once per analysis, by two expansions, and kept with
//     the document; where the check fails, as for closings that a later
//     block reads again, there is no such action).
// `only` (the context's "only", a list of kinds, or null) keeps the actions
// of those kinds and of the kinds below them ("source" keeps both source
// actions). Edits are WorkspaceEdits of the document (protocol_types).
Json codeActions(const std::string& uri, OpenDocument& document, DocumentPosition start,
                 DocumentPosition end, const Json& only, const WarningSettings& settings,
                 const ClientFeatures& client);

}  // namespace quilvane

#endif
