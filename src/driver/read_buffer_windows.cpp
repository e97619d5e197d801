#include "driver/read_buffer.h"

#include <algorithm>

namespace quilvane {

// Windows gives large pages only to a user with a privilege few have: the
// string grows the ordinary way.
void sizeForRead(std::string& text, size_t size) {
  if (size > text.capacity()) text.reserve(std::max(size, 2 * text.capacity()));
  text.resize(size);
}

}  // namespace quilvane
