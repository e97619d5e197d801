#include "driver/read_buffer.h"

#include <algorithm>

namespace quilvane {

// Windows gives large pages only to a user with a privilege few have: the
// string grows the ordinary way.
void reserveForRead(std::string& text, size_t capacity) {
  if (capacity > text.capacity()) text.reserve(capacity);
}

void sizeForRead(std::string& text, size_t size) {
  if (size > text.capacity()) reserveForRead(text, std::max(size, 2 * text.capacity()));
  text.resize(size);
}

// Standard input grows as it is read, file or not.
size_t bytesLeftInFile(std::FILE*) { return 0; }

}  // namespace quilvane
