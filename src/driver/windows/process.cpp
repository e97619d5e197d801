#include "driver/song_file.h"

namespace quilvane {

void prepareProcess() {
  // Nothing to do: Windows has no signal for a closed pipe or a size limit,
  // and a program started without standard handles writes to none of them
  // rather than to a file opened later. The console is prepared by
  // prepareStandardStreams.
}

}  // namespace quilvane
