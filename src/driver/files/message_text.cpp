#include "driver/files/message_text.h"

namespace quilvane {

std::size_t multibyteCharacterLength(std::string_view text, std::size_t at) {
  const auto byteAt = [&](std::size_t offset) {
    return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0u;
  };
  const unsigned lead = byteAt(0);
  std::size_t length = 0;
  // The range the second byte must fall in: narrower than 80..BF right
  // after the lead bytes that would otherwise allow an overlong form, a
  // surrogate or a code point past U+10FFFF.
  unsigned low = 0x80;
  unsigned high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  const unsigned second = byteAt(1);
  if (second < low || second > high) return 0;
  for (std::size_t offset = 2; offset < length; ++offset) {
    const unsigned next = byteAt(offset);
    if (next < 0x80 || next > 0xbf) return 0;
  }
  return length;
}

std::string nameForMessage(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  escapeForMessage(text, [&shown](char byte) { shown += byte; });
  return shown;
}

}  // namespace quilvane
