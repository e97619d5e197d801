#include "common/page_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace quilvane {

size_t roundToPages(size_t size) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

char* mapPages(size_t size) {
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  // A large text is written from end to end: huge pages spare a page fault
  // for every 4 KiB of it. Only a hint; where the system has none, nothing
  // changes.
  ::madvise(mapped, size, MADV_HUGEPAGE);
  return static_cast<char*>(mapped);
}

char* growPages(char* pages, size_t oldSize, size_t newSize) {
  // The kernel moves the page tables, not the bytes.
  void* moved = ::mremap(pages, oldSize, newSize, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) throw std::bad_alloc();
  return static_cast<char*>(moved);
}

void unmapPages(char* pages, size_t size) { ::munmap(pages, size); }

}  // namespace quilvane
