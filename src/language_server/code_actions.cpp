#include "language_server/code_actions.h"

#include <algorithm>

#include "common/text_fixes.h"
#include "language_server/song_diagnostics.h"

namespace quilvane {

namespace {

// True when an action of `kind` is among those `only` asks for.
bool wanted(const Json& only, std::string_view kind) {
  if (!only.is_array()) return true;
  return std::any_of(only.begin(), only.end(), [kind](const Json& asked) {
    if (!asked.is_string()) return false;
    const std::string& prefix = asked.get_ref<const std::string&>();
    return kind == prefix ||
           (kind.size() > prefix.size() && kind.substr(0, prefix.size()) == prefix &&
            kind[prefix.size()] == '.');
  });
}

// The title of a warning's fix: what its message says to write, the part
// after its last "; ", with a capital.
std::string fixTitle(const std::string& message) {
  const size_t semicolon = message.rfind("; ");
  std::string title = semicolon == std::string::npos ? message : message.substr(semicolon + 2);
  if (!title.empty() && title[0] >= 'a' && title[0] <= 'z') title[0] = static_cast<char>(title[0] - 32);
  return title;
}

// What "restore after every block" writes into the song: each block's
// restore after its "EKOF", kept only where the song so written expands to
// what --restore makes of the song.
const std::vector<TextReplacement>& restoreEdits(OpenDocument& document) {
  if (document.restoreEdits) return *document.restoreEdits;
  const std::string& text = document.document.text();
  std::vector<TextReplacement> restores;
  for (const BlockInResult& block : document.lastAnalysis().blocks) {
    // Only after an "EKOF": a closing cut short by the end of the song
    // ("EK" and less than two bytes) would take in the first bytes written
    // after it.
    const bool closedByEkof =
        block.end >= 4 && text.compare(static_cast<size_t>(block.end - 4), 4, "EKOF") == 0;
    if (closedByEkof && !block.restore.empty()) restores.push_back({block.end, block.end, block.restore});
  }
  // Blocks come in the order of the expansion, nearly the song's.
  std::stable_sort(restores.begin(), restores.end(),
                   [](const TextReplacement& a, const TextReplacement& b) { return a.start < b.start; });
  if (!restores.empty()) {
    // Where blocks chain (an "EK" just before an opening, a closing read
    // again), text written after a closing can change what later blocks
    // are: the edits stand only where they make what --restore makes.
    const Result<FixedText> restored = applyTextReplacements(text, restores);
    bool same = static_cast<bool>(restored);
    if (same) {
      const Result<SongExpansion> written = expandSong(restored->text);
      const Result<SongExpansion> run = expandSong(text, {.restore = true});
      same = written && run && written->text.view() == run->text.view();
    }
    if (!same) restores.clear();
  }
  document.restoreEdits = std::move(restores);
  return *document.restoreEdits;
}

std::string counted(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

Json codeActions(const std::string& uri, OpenDocument& document, DocumentPosition start,
                 DocumentPosition end, const Json& only, const WarningSettings& settings,
                 const ClientFeatures& client) {
  Json actions = Json::array();
  if (!document.analysis) return actions;
  const SongExpansion& analysis = document.analysis.value();
  const TextDocument& text = document.document;
  int64_t from = text.offsetOf(start, client.encoding);
  int64_t to = text.offsetOf(end, client.encoding);
  if (from > to) std::swap(from, to);

  if (wanted(only, "quickfix")) {
    PositionFinder starts(text, client.encoding);
    PositionFinder ends(text, client.encoding);
    for (const Warning& diagnostic : analysis.warnings) {
      if (diagnostic.fileOffset > to || diagnostic.rangeEnd < from) continue;
      const std::vector<TextReplacement> fix = diagnostic.fix();
      if (fix.empty()) continue;
      actions.push_back({{"title", fixTitle(std::string(diagnostic.message()))},
                         {"kind", "quickfix"},
                         {"diagnostics", {diagnosticJson(diagnostic, settings, starts, ends)}},
                         {"isPreferred", true},
                         {"edit", workspaceEdit(uri, document.version, text, fix, client)}});
    }
  }
  if (wanted(only, "source.fixAll")) {
    const WarningFixes fixes = fixesOfWarnings(analysis.warnings);
    if (fixes.fixedWarnings > 0) {
      actions.push_back(
          {{"title", "Fix every warning that has a certain fix (" +
                         counted(fixes.fixedWarnings, "warning", "warnings") + ")"},
           {"kind", "source.fixAll"},
           {"edit", workspaceEdit(uri, document.version, text, fixes.edits, client)}});
    }
  }
  if (wanted(only, "source.quilvane.restore")) {
    const std::vector<TextReplacement>& restores = restoreEdits(document);
    if (!restores.empty()) {
      actions.push_back({{"title", "Restore octave, volume and timbre after every block (" +
                                       counted(restores.size(), "block", "blocks") + ")"},
                         {"kind", "source.quilvane.restore"},
                         {"edit", workspaceEdit(uri, document.version, text, restores, client)}});
    }
  }
  return actions;
}

}  // namespace quilvane
