#ifndef QUILVANE_COMMON_SHOWN_CHARACTER_H
#define QUILVANE_COMMON_SHOWN_CHARACTER_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quilvane {

// A character of 2 to 4 bytes read from the start of a text, as UTF-8.
struct DecodedCharacter {
  std::size_t length = 0;  // its bytes; 0: none that is fit to be shown
  uint32_t code = 0;       // its code point, where `length` is not 0
};

// The UTF-8 character that starts `text`, 2 to 4 bytes, where it is fit to
// be shown as it stands in a message or a source line; none (length 0) when
// those bytes are no UTF-8 (a stray continuation byte, a sequence cut short,
// an overlong form, a surrogate, past U+10FFFF), when they are ASCII, which
// a caller judges byte by byte, or when they are a character that would act
// rather than show: the C1 controls (U+0080 to U+009F), the line and
// paragraph separators and the marks that turn the direction of text
// (U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), which could make a
// message read otherwise than it is. Quoted song text, file names and the
// source lines under diagnostics are shown by it.
DecodedCharacter decodeShownCharacter(std::string_view text);

// decodeShownCharacter(text).length.
inline std::size_t shownCharacterLength(std::string_view text) {
  return decodeShownCharacter(text).length;
}

}  // namespace quilvane

#endif
