#include "expansion/source_buffer.h"

#include <algorithm>
#include <utility>

// Replacing a block costs only the bytes it touches: the passed part grows
// at its end, and the rest loses its front by moving an offset, so the text
// is never copied whole. A song has one file run per block, so runs are kept
// small, and in a deque, whose growth copies nothing.

namespace quilvane {

SourceBuffer::SourceBuffer(std::string fileText, int64_t maximumTextLength)
    : maximumTextLength_(maximumTextLength), file_(std::move(fileText)) {
  // The text rarely ends shorter than the file began: room for that much
  // from the start spares the many small steps of growing up to it.
  passed_.reserve(file_.size() + ByteText::kScratchAfterEnd);
}

const SourceBuffer::FileRun* SourceBuffer::findFileRun(int64_t position) const {
  auto after = std::upper_bound(
      fileRuns_.begin(), fileRuns_.end(), position,
      [](int64_t value, const FileRun& run) { return value < run.passedStart; });
  if (after == fileRuns_.begin()) return nullptr;
  const FileRun& run = *(after - 1);
  return position < int64_t{run.passedStart} + run.length ? &run : nullptr;
}

bool SourceBuffer::isWrittenByExpansion(int64_t position) const {
  return fileOffset(position) < 0;
}

int64_t SourceBuffer::fileOffset(int64_t position) const {
  if (position < passedLength()) {
    const FileRun* run = findFileRun(position);
    return run == nullptr ? -1 : run->fileStart + (position - run->passedStart);
  }
  position -= passedLength();
  if (position < pendingLength()) return -1;
  return restStart_ + position - pendingLength();
}

void SourceBuffer::passPending() {
  if (pendingReversed_.empty()) return;
  std::copy(pendingReversed_.rbegin(), pendingReversed_.rend(), passed_.grow(pendingReversed_.size()));
  pendingReversed_.clear();
}

void SourceBuffer::addFileRun(int64_t count) {
  const int64_t passedEnd = passedLength();
  const bool continuesLastRun =
      !fileRuns_.empty() &&
      int64_t{fileRuns_.back().passedStart} + fileRuns_.back().length == passedEnd &&
      int64_t{fileRuns_.back().fileStart} + fileRuns_.back().length == restStart_;
  if (continuesLastRun) {
    fileRuns_.back().length += static_cast<int32_t>(count);
  } else {
    fileRuns_.push_back({static_cast<int32_t>(passedEnd), static_cast<int32_t>(restStart_),
                         static_cast<int32_t>(count)});
  }
}

void SourceBuffer::passRest(int64_t count) {
  if (count <= 0) return;
  passPending();
  addFileRun(count);
  passed_.append(std::string_view(file_).substr(static_cast<size_t>(restStart_), static_cast<size_t>(count)));
  restStart_ += count;
}

char* SourceBuffer::roomToPassRest() {
  passPending();
  passed_.reserve(passed_.size() + (file_.size() - static_cast<size_t>(restStart_)) +
                  ByteText::kScratchAfterEnd);
  return passed_.data() + passed_.size();
}

void SourceBuffer::passCopiedRest(int64_t count) {
  if (count <= 0) return;
  addFileRun(count);
  passed_.grow(static_cast<size_t>(count));
  restStart_ += count;
}

void SourceBuffer::copyText(int64_t position, int64_t length, std::string& destination) const {
  const int64_t end = position + length;
  for (; position < end && position < passedLength(); ++position) {
    destination.push_back(passed_[static_cast<size_t>(position - dropped_)]);
  }
  for (; position < end && position < passedLength() + pendingLength(); ++position) {
    destination.push_back(byteAt(position));
  }
  if (position < end) {
    const int64_t restOffset = restStart_ + position - passedLength() - pendingLength();
    destination.append(file_, static_cast<size_t>(restOffset), static_cast<size_t>(end - position));
  }
}

void SourceBuffer::truncatePassed(int64_t length) {
  passed_.truncate(static_cast<size_t>(length - dropped_));
  while (!fileRuns_.empty() && fileRuns_.back().passedStart >= length) fileRuns_.pop_back();
  if (!fileRuns_.empty()) {
    FileRun& last = fileRuns_.back();
    last.length = static_cast<int32_t>(std::min<int64_t>(last.length, length - last.passedStart));
  }
}

void SourceBuffer::dropFront(int64_t count) {
  const int64_t fromPending = std::min(count, pendingLength());
  pendingReversed_.resize(static_cast<size_t>(pendingLength() - fromPending));
  restStart_ += count - fromPending;
}

char* SourceBuffer::replaceWithRoom(int64_t start, int64_t end, int64_t inserted) {
  const int64_t length = textLength();
  if (start < 0 || start > end || end > length || inserted < 0) return nullptr;
  if (end < passedLength() && passedFileEnd() > end) return nullptr;
  if (length - (end - start) + inserted > maximumTextLength_) return nullptr;

  if (start == passedLength() && pendingReversed_.empty()) {
    // The usual block: it begins where the search stopped and lies in the
    // file's unread text, which simply loses it.
    restStart_ += end - start;
    return passed_.grow(static_cast<size_t>(inserted));
  }
  if (start >= passedLength()) {
    // Everything before the block is passed first; pending text is expansion
    // text, so it goes as it is, and the rest keeps its file offsets.
    const int64_t fromPending = std::min(start - passedLength(), pendingLength());
    std::copy(pendingReversed_.rbegin(), pendingReversed_.rbegin() + fromPending,
              passed_.grow(static_cast<size_t>(fromPending)));
    pendingReversed_.resize(static_cast<size_t>(pendingLength() - fromPending));
    passRest(start - passedLength());
  }
  const int64_t passedEnd = passedLength();
  if (end < passedEnd) {
    // The block ended inside expansion text that was already passed: hand the
    // part after it back to the pending part, in front of what is there.
    const std::string_view handedBack = passed_.view().substr(static_cast<size_t>(end - dropped_));
    pendingReversed_.append(handedBack.rbegin(), handedBack.rend());
  } else {
    dropFront(end - passedEnd);
  }
  truncatePassed(start);
  return passed_.grow(static_cast<size_t>(inserted));
}

void SourceBuffer::returnRoom(int64_t count) {
  // The room is expansion text at the end of the passed part, in no file run.
  passed_.truncate(passed_.size() - static_cast<size_t>(count));
}

std::vector<SourceBuffer::FileStretch> SourceBuffer::fileStretches() const {
  std::vector<FileStretch> stretches;
  stretches.reserve(fileRuns_.size() + 1);
  for (const FileRun& run : fileRuns_) stretches.push_back({run.passedStart, run.fileStart, run.length});
  const int64_t restLength = static_cast<int64_t>(file_.size()) - restStart_;
  if (restLength > 0) {
    // The pending part is expansion text; the rest follows it.
    stretches.push_back({passedLength() + pendingLength(), restStart_, restLength});
  }
  return stretches;
}

void SourceBuffer::dropPassedBefore(int64_t position) {
  const int64_t count = std::clamp<int64_t>(position - dropped_, 0, static_cast<int64_t>(passed_.size()));
  passed_.dropFront(static_cast<size_t>(count));
  dropped_ += count;
  // Runs wholly before the dropped bytes are never asked about again.
  while (!fileRuns_.empty() && int64_t{fileRuns_.front().passedStart} + fileRuns_.front().length <= dropped_) {
    fileRuns_.pop_front();
  }
}

ByteText SourceBuffer::takeText(std::string* fileText) {
  passPending();
  passed_.append(std::string_view(file_).substr(static_cast<size_t>(restStart_)));
  if (fileText != nullptr) {
    *fileText = std::move(file_);
    file_.clear();
  } else {
    std::string().swap(file_);
  }
  restStart_ = 0;
  fileRuns_.clear();
  dropped_ = 0;
  return std::move(passed_);
}

}  // namespace quilvane
