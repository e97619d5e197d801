#ifndef QUILVANE_EXPANSION_BLOCK_SYNTAX_H
#define QUILVANE_EXPANSION_BLOCK_SYNTAX_H

#include <cstdint>
#include <string_view>

namespace quilvane {

// The two marks of an echo block, each decided in one place.

// An opening: "E", "K" and a digit "1" to "9". "EK0" and "EKOF" open no block.
inline bool isBlockOpening(char first, char second, char third) {
  return first == 'E' && second == 'K' && third >= '1' && third <= '9';
}

// A closing: "E" directly followed by "K", whatever comes after them. The
// block's four closing bytes are that "EK" and the two after it.
inline bool isBlockClosing(char first, char second) { return first == 'E' && second == 'K'; }

// True when an opening starts at `position` of `text`.
inline bool opensBlockAt(std::string_view text, size_t position) {
  return position + 2 < text.size() && isBlockOpening(text[position], text[position + 1], text[position + 2]);
}

// True when a closing starts at `position` of `text`.
inline bool closesBlockAt(std::string_view text, size_t position) {
  return position + 1 < text.size() && isBlockClosing(text[position], text[position + 1]);
}

// The number of bytes a closing takes from the text: "EKOF", or what of its
// four bytes the text still holds.
inline constexpr int64_t kClosingLength = 4;

}  // namespace quilvane

#endif
