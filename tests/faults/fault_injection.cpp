// Faults the fault suite cannot make with a real file system, injected into
// the real binary through LD_PRELOAD. The product itself knows nothing of it.
//
//   QUILVANE_FAULT_PWRITE=FIRST-LAST  the FIRST pwrite call of the process
//       (counted from 1) writes only half its bytes, as a disk filling up
//       would; every later call up to LAST fails with ENOSPC.
//   QUILVANE_FAULT_SETXATTR=1  every fsetxattr fails with EOPNOTSUPP, as on a
//       file system that keeps no such attribute (access control lists are
//       set through it too).
//   QUILVANE_FAULT_SYNC=1  the first fsync or fdatasync of the process, from
//       whichever thread, fails with EIO and every later one succeeds, as a
//       disk that lost a write reports it once.
//   QUILVANE_FAULT_PREAD_PAUSE=MARK  the first pread of the process makes the
//       file MARK and waits until it is removed (a minute at most), so that a
//       test can act while the song is being read.
//   QUILVANE_FAULT_ALLOCATION=N  the Nth allocation (malloc, calloc, realloc,
//       the memory operator new takes too), counted from 1 from the moment
//       main is called, fails as out of memory; with N- that one and every
//       later one. QUILVANE_FAULT_ALLOCATION_FIRED=FILE: the file is made
//       when the fault has struck, so that a sweep knows when N has passed
//       the run's last allocation.

#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

using WriteAt = ssize_t (*)(int, const void*, size_t, off_t);

long writeCalls = 0;

// What the next pwrite call does: -1 fail, 1 write half, 0 as asked.
int nextWriteFault() {
  const char* range = std::getenv("QUILVANE_FAULT_PWRITE");
  long first = 0;
  long last = 0;
  if (range == nullptr || std::sscanf(range, "%ld-%ld", &first, &last) != 2) return 0;
  ++writeCalls;
  if (writeCalls == first) return 1;
  if (writeCalls > first && writeCalls <= last) return -1;
  return 0;
}

ssize_t faultyWriteAt(const char* symbol, int descriptor, const void* bytes, size_t count,
                      off_t offset) {
  const auto real = reinterpret_cast<WriteAt>(dlsym(RTLD_NEXT, symbol));
  switch (nextWriteFault()) {
    case -1: errno = ENOSPC; return -1;
    case 1: return real(descriptor, bytes, count > 1 ? count / 2 : count, offset);
    default: return real(descriptor, bytes, count, offset);
  }
}

using ReadAt = ssize_t (*)(int, void*, size_t, off_t);

bool readPaused = false;

// Once per process: holds the first read until the test lets it go.
void pauseFirstRead() {
  const char* mark = std::getenv("QUILVANE_FAULT_PREAD_PAUSE");
  if (mark == nullptr || readPaused) return;
  readPaused = true;
  const int made = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (made < 0) return;
  ::close(made);
  const timespec pause{0, 10 * 1000 * 1000};
  for (int waited = 0; waited < 6000 && ::access(mark, F_OK) == 0; ++waited) {
    ::nanosleep(&pause, nullptr);
  }
}

ssize_t pausedReadAt(const char* symbol, int descriptor, void* bytes, size_t count, off_t offset) {
  const auto real = reinterpret_cast<ReadAt>(dlsym(RTLD_NEXT, symbol));
  pauseFirstRead();
  return real(descriptor, bytes, count, offset);
}

std::atomic<bool> syncFailed{false};

// The flush `symbol` (fsync or fdatasync) of `descriptor`, unless it is the
// one that reports the lost write.
int faultySync(const char* symbol, int descriptor) {
  if (std::getenv("QUILVANE_FAULT_SYNC") != nullptr && !syncFailed.exchange(true)) {
    errno = EIO;
    return -1;
  }
  const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, symbol));
  return real(descriptor);
}

}  // namespace

extern "C" int fsync(int descriptor) { return faultySync("fsync", descriptor); }

extern "C" int fdatasync(int descriptor) { return faultySync("fdatasync", descriptor); }

extern "C" ssize_t pread(int descriptor, void* bytes, size_t count, off_t offset) {
  return pausedReadAt("pread", descriptor, bytes, count, offset);
}

extern "C" ssize_t pread64(int descriptor, void* bytes, size_t count, off_t offset) {
  return pausedReadAt("pread64", descriptor, bytes, count, offset);
}

extern "C" ssize_t pwrite(int descriptor, const void* bytes, size_t count, off_t offset) {
  return faultyWriteAt("pwrite", descriptor, bytes, count, offset);
}

extern "C" ssize_t pwrite64(int descriptor, const void* bytes, size_t count, off_t offset) {
  return faultyWriteAt("pwrite64", descriptor, bytes, count, offset);
}

extern "C" int fsetxattr(int descriptor, const char* name, const void* value, size_t size,
                         int flags) noexcept {
  if (std::getenv("QUILVANE_FAULT_SETXATTR") != nullptr) {
    errno = EOPNOTSUPP;
    return -1;
  }
  using SetAttribute = int (*)(int, const char*, const void*, size_t, int);
  const auto real = reinterpret_cast<SetAttribute>(dlsym(RTLD_NEXT, "fsetxattr"));
  return real(descriptor, name, value, size, flags);
}

// Allocation failures. The real allocator is glibc's own, called by its
// internal names: looking up the next malloc with dlsym could itself
// allocate. Counting starts at main, so that what the loader and the
// libraries' start-up take is never failed.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* memory, size_t size);

namespace {

std::atomic<bool> allocationsCounted{false};
std::atomic<long> allocationCount{0};
long failingAllocation = 0;     // 0: none
bool laterAllocationsFail = false;
const char* firedMark = nullptr;

void readAllocationFault() {
  const char* wanted = std::getenv("QUILVANE_FAULT_ALLOCATION");
  if (wanted == nullptr) return;
  char rest = 0;
  const int read = std::sscanf(wanted, "%ld%c", &failingAllocation, &rest);
  if (read < 1 || failingAllocation < 1) {
    failingAllocation = 0;
    return;
  }
  laterAllocationsFail = read == 2 && rest == '-';
  firedMark = std::getenv("QUILVANE_FAULT_ALLOCATION_FIRED");
}

// True when this allocation is to fail.
bool allocationFails() {
  if (!allocationsCounted.load(std::memory_order_relaxed) || failingAllocation == 0) return false;
  const long number = allocationCount.fetch_add(1) + 1;
  const bool fails = number == failingAllocation || (laterAllocationsFail && number > failingAllocation);
  if (number == failingAllocation && firedMark != nullptr) {
    const int made = ::open(firedMark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (made >= 0) ::close(made);
  }
  return fails;
}

using MainFunction = int (*)(int, char**, char**);
MainFunction programMain = nullptr;

int countingMain(int count, char** arguments, char** environment) {
  readAllocationFault();
  allocationsCounted = true;
  return programMain(count, arguments, environment);
}

}  // namespace

extern "C" void* malloc(size_t size) {
  if (allocationFails()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) {
  if (allocationFails()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(count, size);
}

extern "C" void* realloc(void* memory, size_t size) {
  if (allocationFails()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(memory, size);
}

using StartMain = int (*)(MainFunction, int, char**, void (*)(), void (*)(), void (*)(), void*);

extern "C" int __libc_start_main(MainFunction main, int count, char** arguments, void (*init)(),
                                 void (*fini)(), void (*loaderFini)(), void* stackEnd) {
  programMain = main;
  const auto real = reinterpret_cast<StartMain>(dlsym(RTLD_NEXT, "__libc_start_main"));
  return real(countingMain, count, arguments, init, fini, loaderFini, stackEnd);
}
