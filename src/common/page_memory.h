#ifndef QUILVANE_COMMON_PAGE_MEMORY_H
#define QUILVANE_COMMON_PAGE_MEMORY_H

#include <cstddef>

namespace quilvane {

// Memory taken from the system in whole pages, for a large run of bytes that
// only ever grows at its end. One implementation per system; the build picks
// the system's file. Every function throws std::bad_alloc when the system
// has no memory to give.

// `size` rounded up to whole pages.
size_t roundToPages(size_t size);

// Fresh pages for `size` bytes (a whole number of pages). Pages not yet
// written cost no memory.
char* mapPages(size_t size);

// Makes pages of `oldSize` bytes hold `newSize` bytes (both whole numbers of
// pages, the new one larger), keeping their bytes, and gives where they now
// are. The bytes are not copied: the pages grow where they are or are moved
// whole. (Windows copies a text that outgrows the first 8 GiB.)
char* growPages(char* pages, size_t oldSize, size_t newSize);

// Gives the pages back. `size` is what they were last made to hold.
void unmapPages(char* pages, size_t size);

}  // namespace quilvane

#endif
