#ifndef QUILVANE_DRIVER_READ_BUFFER_H
#define QUILVANE_DRIVER_READ_BUFFER_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace quilvane {

// Makes `text` `size` bytes long, its bytes from the old size on to be
// overwritten at once by a read, keeping the bytes it holds. Where it must
// grow, it grows to at least twice its room, and where the system has huge
// pages its new memory asks for them, so that the zero fill and the read
// fault it in 2 MiB steps rather than 4 KiB ones. One implementation per
// system (linux/read_buffer.cpp, windows/read_buffer.cpp).
void sizeForRead(std::string& text, size_t size);

// The bytes left to read in `stream` when it is a regular file (standard
// input redirected from one), so that its room is set aside at once; 0 when
// it is not, or where the system does not say.
size_t bytesLeftInFile(std::FILE* stream);

// Sets aside room for `capacity` bytes in `text`, in huge pages where the
// system has them, writing nothing.
void reserveForRead(std::string& text, size_t capacity);

}  // namespace quilvane

#endif
