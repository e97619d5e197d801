#ifndef QUILVANE_DRIVER_FILES_FILE_RESULT_H
#define QUILVANE_DRIVER_FILES_FILE_RESULT_H

#include <string>
#include <utility>

#include "common/result.h"

namespace quilvane {

// How the driver's file code says that something failed: a Result
// (common/result.h), never a side channel such as errno. A failure is a kind
// and the system's own reason ("Permission denied"); `kind` is what the
// replacement policy decides by, so that no decision ever depends on one
// system's error numbers. The system steps never make a sentence: the one
// the user reads is made from kind, reason and subject by sentenceOf, in
// files/, so that each refusal is worded once for every system. The kinds are
// listed here, and 0 is `other`, as common/result.h expects.
enum class FailureKind : int {
  other = 0,      // the reason says it all (the system's words, or the policy's own sentence)
  nameTaken,      // the name already leads to something
  notFound,       // nothing has the name
  refused,        // the system refused for lack of permission
  unsupported,    // the file system cannot do this at all (no second names, no unnamed files);
                  // the reason is the system's, where it gives one
  changed,        // the file is no longer the one that was read
  endedEarly,     // the file ended before the size it had when it was looked at
  refusedLink,    // a link another user planted, not followed; `subject` is its name
  replacedPartly, // the old file is gone and the new one is not in its place
  notMade,        // the new contents could not be made, for a reason of their own
  isFolder,       // a file was wanted and the name leads to a folder
  notRegularFile, // a file was wanted and the name leads to a device, a pipe or the like
  readOnly,       // the file is marked read-only (Windows)
  appendOnly,     // the folder lets nothing in it be renamed or removed
  folderNotWatched,  // the system would not watch the folder `subject` for --watch
  notOpened,      // the song could not be opened; the reason says why, as a sentence
  songFolderGone,    // the folder --watch watches the song in was removed or moved
  // What guards a file, which could not be read or kept; `subject` names the
  // extended attribute, where one is meant.
  permissionsNotSet,
  accessListNotRead,
  folderAccessListStays,  // the list the folder gives new files could not be taken off
  accessListNotKept,
  attributesNotRead,
  attributeNotRead,
  attributeNotKept,
};

// The sentence the user reads about `failure`.
std::string sentenceOf(const Failure& failure);
// The sentence of a refusal that has no reason of the system's.
std::string sentenceOf(FailureKind refusal);

// A refusal that files/ words: no reason of the system's to give.
inline Failure failed(FailureKind kind, std::string subject = {}) {
  return Failure{kind, {}, std::move(subject)};
}

}  // namespace quilvane

#endif
