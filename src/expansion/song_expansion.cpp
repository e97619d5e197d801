#include "expansion/song_expansion.h"

#include <utility>

#include "definitions/definition_parser.h"
#include "expansion/block_loop.h"

namespace quilvane {

SongExpansion expandSong(std::string fileText, int64_t maximumTextLength) {
  SongExpansion expansion;
  if (static_cast<int64_t>(fileText.size()) > maximumTextLength) {
    expansion.succeeded = false;
    expansion.errorMessage = "the file is 2 GiB or larger";
    return expansion;
  }
  SourceBuffer text(std::move(fileText), maximumTextLength);
  DefinitionTable table;
  expansion.foundDefinition = parseDefinitions(text.fileText(), table);
  if (expansion.foundDefinition) {
    const BlockLoopResult loop = expandEchoBlocks(text, table);
    if (!loop.succeeded) {
      expansion.succeeded = false;
      expansion.errorMessage = loop.errorMessage;
      return expansion;
    }
  }
  expansion.text = text.takeText();
  return expansion;
}

}  // namespace quilvane
