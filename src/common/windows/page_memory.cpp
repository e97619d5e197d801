#include "common/page_memory.h"

#include <windows.h>

#include <cstring>
#include <new>

namespace quilvane {

// Windows cannot move pages to a new address the way Linux remaps them, so
// the pages are set in a large range of addresses reserved up front, and
// growing commits the next pages of that range in place. Reserving costs
// address space only, of which a 64-bit process has terabytes. Only a text
// that outgrows its range moves, into a range twice as large.

namespace {

// Four times the largest text quilvane makes (2 GiB): every result grows in
// place.
constexpr size_t kSmallestRange = size_t{8} << 30;

size_t granularity() {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwAllocationGranularity;
}

// The bytes reserved from `pages` on, committed or not.
size_t reservedFrom(char* pages) {
  size_t reserved = 0;
  MEMORY_BASIC_INFORMATION region;
  while (::VirtualQuery(pages + reserved, &region, sizeof region) == sizeof region &&
         region.AllocationBase == pages && region.State != MEM_FREE) {
    reserved += region.RegionSize;
  }
  return reserved;
}

char* reserveAndCommit(size_t range, size_t size) {
  void* reserved = ::VirtualAlloc(nullptr, range, MEM_RESERVE, PAGE_NOACCESS);
  // A system short of address space gets exactly what is asked for.
  if (reserved == nullptr && range > size) {
    range = size;
    reserved = ::VirtualAlloc(nullptr, range, MEM_RESERVE, PAGE_NOACCESS);
  }
  if (reserved == nullptr) throw std::bad_alloc();
  if (::VirtualAlloc(reserved, size, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    ::VirtualFree(reserved, 0, MEM_RELEASE);
    throw std::bad_alloc();
  }
  return static_cast<char*>(reserved);
}

}  // namespace

size_t roundToPages(size_t size) {
  const size_t unit = granularity();
  return (size + unit - 1) / unit * unit;
}

char* mapPages(size_t size) { return reserveAndCommit(size > kSmallestRange ? size : kSmallestRange, size); }

char* growPages(char* pages, size_t oldSize, size_t newSize) {
  if (reservedFrom(pages) >= newSize) {
    if (::VirtualAlloc(pages + oldSize, newSize - oldSize, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
      throw std::bad_alloc();
    }
    return pages;
  }
  char* moved = reserveAndCommit(newSize * 2, newSize);
  std::memcpy(moved, pages, oldSize);
  ::VirtualFree(pages, 0, MEM_RELEASE);
  return moved;
}

void unmapPages(char* pages, size_t) { ::VirtualFree(pages, 0, MEM_RELEASE); }

}  // namespace quilvane
