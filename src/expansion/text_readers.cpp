/*
 * Lists the byte readers compiled into this build and gives their names.
 */
#include "expansion/text_readers.h"

#include "expansion/sixteen_byte_masks.h"

namespace quilvane {

const std::vector<TextReader>& availableTextReaders() {
  // Built on the first call, then shared; without SSE2 it holds byByte alone.
  static const std::vector<TextReader> kReaders = {
      TextReader::byByte,
#if defined(QUILVANE_HAVE_SIXTEEN_BYTE_MASKS)
      TextReader::sixteenBytes,
#endif
  };
  return kReaders;
}

const char* textReaderName(TextReader reader) {
  return reader == TextReader::byByte ? "by_byte" : "sixteen_bytes";
}

}  // namespace quilvane
