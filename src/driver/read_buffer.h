#ifndef QUILVANE_DRIVER_READ_BUFFER_H
#define QUILVANE_DRIVER_READ_BUFFER_H

#include <cstddef>
#include <string>

namespace quilvane {

// Makes `text` `size` bytes long, its bytes from the old size on to be
// overwritten at once by a read, keeping the bytes it holds. Where it must
// grow, it grows to at least twice its room, and where the system has huge
// pages its new memory asks for them, so that the zero fill and the read
// fault it in 2 MiB steps rather than 4 KiB ones. One implementation per
// system (read_buffer_linux.cpp, read_buffer_windows.cpp).
void sizeForRead(std::string& text, size_t size);

}  // namespace quilvane

#endif
