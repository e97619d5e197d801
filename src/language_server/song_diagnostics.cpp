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

Json publishDiagnosticsParams(const std::string& uri, const OpenDocument& document,
                              const WarningSettings& settings, PositionEncoding encoding) {
  Json diagnostics = Json::array();
  const SongExpansion& analysis = document.analysis;
  if (!analysis.succeeded) {
    diagnostics.push_back({{"range", rangeJson({0, 0}, {0, 0})},
                           {"severity", 1},
                           {"source", "quilvane"},
                           {"message", analysis.message}});
  } else {
    PositionFinder starts(document.document, encoding);
    PositionFinder ends(document.document, encoding);
    for (const SongDiagnostic& diagnostic : analysis.diagnostics) {
      diagnostics.push_back(diagnosticJson(diagnostic, settings, starts, ends));
    }
  }
  Json params = {{"uri", uri}, {"diagnostics", std::move(diagnostics)}};
  if (!document.version.is_null()) params["version"] = document.version;
  return params;
}

}  // namespace quilvane
