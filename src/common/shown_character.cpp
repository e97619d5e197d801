/*
 * Decodes one multi-byte character by taking its length and top bits from the first byte, folding
 * in the continuation bytes, and then judging the finished code point.
 */
#include "common/shown_character.h"

namespace quilvane {

DecodedCharacter decodeShownCharacter(std::string_view text) {
  if (text.empty()) return {};
  const auto byte = [&text](size_t index) { return static_cast<unsigned char>(text[index]); };
  const unsigned char first = byte(0);
  size_t length = 0;
  uint32_t code = 0;
  // C0 and C1 could only start overlong forms, so two-byte codes need no overlong test below.
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    code = first & 0x1Fu;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    code = first & 0x0Fu;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    code = first & 0x07u;
  } else {
    return {};
  }
  // Must precede the loop, whose reads of `text` are not bounds-checked.
  if (text.size() < length) return {};
  for (size_t index = 1; index < length; ++index) {
    if ((byte(index) & 0xC0u) != 0x80u) return {};
    // Six bits a byte: E3 81 82 gives 0x3, then 0xC1, then 0x3042.
    code = (code << 6) | (byte(index) & 0x3Fu);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  const bool acts = code <= 0x9F || code == 0x200E || code == 0x200F || code == 0x2028 ||
                    code == 0x2029 || (code >= 0x202A && code <= 0x202E) ||
                    (code >= 0x2066 && code <= 0x2069);
  if (overlong || surrogate || code > 0x10FFFF || acts) return {};
  return {length, code};
}

}  // namespace quilvane
