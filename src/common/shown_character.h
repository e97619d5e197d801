#ifndef QUILVANE_COMMON_SHOWN_CHARACTER_H
#define QUILVANE_COMMON_SHOWN_CHARACTER_H

#include <cstddef>
#include <string_view>

namespace quilvane {

// The length of the UTF-8 character that starts `text`, 2 to 4 bytes, that
// is fit to be shown as it stands in a message; 0 when those bytes are no
// UTF-8 (a stray continuation byte, a sequence cut short, an overlong form,
// a surrogate, past U+10FFFF) or a character that would act rather than
// show: the C1 controls (U+0080 to U+009F), the line and paragraph
// separators and the marks that turn the direction of text (U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069), which could make a message read
// otherwise than it is. Quoted song text and file names are shown by it.
std::size_t shownCharacterLength(std::string_view text);

}  // namespace quilvane

#endif
