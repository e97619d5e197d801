#ifndef QUILVANE_TESTS_SUPPORT_TEXT_READER_NAMES_H
#define QUILVANE_TESTS_SUPPORT_TEXT_READER_NAMES_H

// Tests that run once with each reader are named after it: "by_byte",
// "sixteen_bytes".

#include <ostream>

#include "expansion/text_readers.h"

namespace quilvane {

inline void PrintTo(TextReader reader, std::ostream* out) { *out << textReaderName(reader); }

}  // namespace quilvane

#endif
