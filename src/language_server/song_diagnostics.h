#ifndef QUILVANE_LANGUAGE_SERVER_SONG_DIAGNOSTICS_H
#define QUILVANE_LANGUAGE_SERVER_SONG_DIAGNOSTICS_H

#include <string>

#include "analysis/song_expansion.h"
#include "language_server/document_store.h"
#include "language_server/json_rpc.h"
#include "language_server/message_framing.h"
#include "language_server/protocol_types.h"
#include "language_server/server_settings.h"
#include "language_server/text_document.h"

namespace quilvane {

// The protocol's Diagnostic for one warning: its range, severity 2
// (warning), or 1 (error) for a kind the settings make an error, "code" the
// kind's name, "source" "quilvane", and the message as a run prints it.
// `starts` and `ends` find its positions (PositionFinder, for warnings that
// come in file order).
Json diagnosticJson(const Warning& diagnostic, const WarningSettings& settings,
                    PositionFinder& starts, PositionFinder& ends);

// Writes the textDocument/publishDiagnostics notification for the document
// `uri` and its last analysis to `output`, framed: every warning in file
// order, as diagnosticJson gives it, or, where the analysis failed (a song
// that could never be expanded), one error at its start saying why. False
// where the output failed.
//
// A song may have hundreds of thousands of warnings, and the editor waits
// for them on every change: the body is written as text directly rather
// than built as JSON values, and never held whole. Its length is counted
// first, for the header, and it is then written a piece of 1 MiB at a time.
// All the memory it takes is taken before its first byte is written, so
// that running out of memory never leaves a message cut short.
bool writeDiagnosticsMessage(MessageOutput& output, const std::string& uri,
                             const OpenDocument& document, const WarningSettings& settings,
                             PositionEncoding encoding);

}  // namespace quilvane

#endif
