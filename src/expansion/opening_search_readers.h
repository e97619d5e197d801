#ifndef QUILVANE_EXPANSION_OPENING_SEARCH_READERS_H
#define QUILVANE_EXPANSION_OPENING_SEARCH_READERS_H

// Inside the search for the next opening: its readers, each in a file of its
// own, with copyUntilOpening's contract.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "expansion/sixteen_byte_masks.h"

namespace quilvane::opening_search {

// From `from` on; the bytes before it are copied already and open no block.
std::optional<int64_t> copyByByte(std::string_view text, size_t from, char* copy);

#if defined(QUILVANE_HAVE_SIXTEEN_BYTE_MASKS)
std::optional<int64_t> copyBySixteenBytes(std::string_view text, char* copy);
#endif

}  // namespace quilvane::opening_search

#endif
