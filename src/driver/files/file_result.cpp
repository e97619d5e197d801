// Every sentence a failed file step ends in, made here for every system:
// the system steps give a kind and the system's words, and the same refusal
// reads the same wherever it comes from.

#include "driver/files/file_result.h"

#include "driver/files/message_text.h"

namespace quilvane {

// The result is a fragment with no full stop, since callers build on it: copyBackup appends "
// while reading the old contents". The switch names every kind and has no default, so a compiler
// that warns about unhandled enum values can point at a new kind left without wording.
std::string sentenceOf(const Failure& failure) {
  const std::string& reason = failure.reason;
  const std::string& subject = failure.subject;
  switch (failure.kind) {
    case FailureKind::isFolder: return "is a folder";
    case FailureKind::notRegularFile: return "is not a regular file";
    case FailureKind::readOnly: return "the file is read-only";
    case FailureKind::appendOnly:
      return "its folder is append-only, so no file in it can be renamed or removed";
    case FailureKind::refusedLink:
      // Another user chose this name, so its control bytes are escaped: a line feed in it shows as
      // \n and the message stays on one line.
      return "the symbolic link \"" + nameForMessage(subject) +
             "\" belongs to another user in a shared sticky folder and is not followed";
    case FailureKind::folderNotWatched: return reason + " while watching the folder " + subject;
    case FailureKind::songFolderGone: return "the song's folder was removed or moved";
    case FailureKind::unsupported:
      // A failure made from the kind alone has an empty reason, which would leave the user with no
      // sentence.
      return reason.empty() ? "the file system cannot do this" : reason;
    case FailureKind::permissionsNotSet: return reason + " while setting permissions";
    case FailureKind::accessListNotRead: return reason + " while reading its access control list";
    case FailureKind::folderAccessListStays:
      return "the access control list of its folder cannot be taken off the new file (" + reason +
             ")";
    case FailureKind::accessListNotKept:
      return "its access control list cannot be kept (" + reason + ")";
    case FailureKind::attributesNotRead: return reason + " while reading its extended attributes";
    case FailureKind::attributeNotRead:
      return reason + " while reading its extended attribute " + subject;
    case FailureKind::attributeNotKept:
      return "its extended attribute " + subject + " cannot be kept (" + reason + ")";
    case FailureKind::other:
    case FailureKind::nameTaken:
    case FailureKind::notFound:
    case FailureKind::refused:
    case FailureKind::changed:
    case FailureKind::endedEarly:
    case FailureKind::replacedPartly:
    case FailureKind::notMade:
    case FailureKind::notOpened:
      break;
  }
  // These kinds add no words of their own, so whoever makes such a failure must fill in `reason`,
  // or the sentence is empty.
  return reason;
}

// Suits kinds with fixed wording, such as isFolder; permissionsNotSet would come out as " while
// setting permissions", with nothing before it.
std::string sentenceOf(FailureKind refusal) { return sentenceOf(Failure{refusal, {}, {}}); }

}  // namespace quilvane
