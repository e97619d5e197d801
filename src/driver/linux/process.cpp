#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "driver/song_file.h"

namespace quilvane {

void prepareProcess() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
      // The lowest free number is this one.
      (void)::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace quilvane
