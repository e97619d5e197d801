#ifndef QUILVANE_EXPANSION_OPENING_SEARCH_H
#define QUILVANE_EXPANSION_OPENING_SEARCH_H

#include <cstdint>
#include <optional>
#include <string_view>
#include "expansion/text_readers.h"

namespace quilvane {

// The search for the next block opening in the file's unread text, which
// copies what it passes as it goes: the text between two blocks is both
// searched and passed on, and one pass does both.
//
// Copies `text` to `copy` up to the first block opening, which it gives, or
// all of it, giving none; bytes after the opening may be copied too. `copy`
// has room for text.size() bytes and ByteText::kScratchAfterEnd more.
std::optional<int64_t> copyUntilOpening(std::string_view text, char* copy);

// copyUntilOpening with the given reader, which must be one of
// availableTextReaders(); copyUntilOpening uses the fastest.
std::optional<int64_t> copyUntilOpeningWith(TextReader reader, std::string_view text, char* copy);

}  // namespace quilvane

#endif
