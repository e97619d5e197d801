/*
 * Turns a song's text into its expanded form, or into a failure with a message. Size and encoding
 * are checked first; one buffer then carries the text through definition parsing and, only if a
 * definition was found, the block loop. These steps share one optional warning list.
 */
#include "expansion/song_expansion.h"

#include <optional>
#include <utility>

#include "definitions/definition_parser.h"
#include "expansion/block_loop.h"
#include "expansion/song_text_warnings.h"

namespace quilvane {

// A text shorter than two bytes gives a shorter view, which equals neither mark.
bool startsWithUtf16Mark(std::string_view fileText) {
  return fileText.substr(0, 2) == "\xFF\xFE" || fileText.substr(0, 2) == "\xFE\xFF";
}

SongExpansion expandSong(std::string fileText, const ExpansionSettings& settings) {
  SongExpansion expansion;
  // The limit itself is allowed: at 2147483647, a file of that many bytes passes and one of
  // 2147483648 is refused.
  if (static_cast<int64_t>(fileText.size()) > settings.maximumTextLength) {
    expansion.succeeded = false;
    expansion.message = "the file is 2 GiB or larger";
    return expansion;
  }
  if (startsWithUtf16Mark(fileText)) {
    expansion.succeeded = false;
    expansion.message =
        "the song is in UTF-16 (it begins with a UTF-16 byte-order mark), which quilvane does not "
        "read; save it as UTF-8 or ASCII";
    return expansion;
  }
  SourceBuffer text(std::move(fileText), settings.maximumTextLength);
  // The buffer keeps the file's text whole until the end, so the list can
  // place every warning in it.
  std::optional<WarningList> warnings;
  if (settings.collectWarnings) {
    warnings.emplace(text.fileText());
    for (const WarningKind kind : settings.silencedWarnings) warnings->silence(kind);
  }
  WarningList* warningList = warnings ? &*warnings : nullptr;

  DefinitionTable table;
  expansion.foundDefinition = parseDefinitions(text.fileText(), table, warningList);
  if (expansion.foundDefinition) {
    if (warningList) warnAboutSongText(text.fileText(), *warningList);
    const BlockLoopResult loop = expandEchoBlocks(text, table, warningList);
    if (!loop.succeeded) {
      expansion.succeeded = false;
      expansion.message = loop.message;
      return expansion;
    }
    expansion.expandedBlocks = loop.expandedBlocks;
  }
  // Must come before takeText, which clears the file runs and the offset of the rest that the
  // stretches are built from.
  if (settings.mapFileBytes) expansion.fileStretches = text.fileStretches();
  if (warnings) expansion.warnings = warnings->takeSorted();
  expansion.text = text.takeText();
  return expansion;
}

}  // namespace quilvane
