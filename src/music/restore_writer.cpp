#include "music/restore_writer.h"

namespace quilvane {

std::optional<ByteText> writeRestores(const ByteText& text, const std::vector<ExpandedBlock>& blocks,
                                      const std::vector<BlockFollowUp>& followUps,
                                      int64_t maximumTextLength,
                                      std::vector<SourceBuffer::FileStretch>& fileStretches) {
  int64_t added = 0;
  for (size_t index = 0; index < blocks.size(); ++index) {
    if (blocks[index].renderingEnd >= 0) added += static_cast<int64_t>(followUps[index].restore.size());
  }
  if (static_cast<int64_t>(text.size()) + added > maximumTextLength) return std::nullopt;

  ByteText restored;
  restored.reserve(text.size() + static_cast<size_t>(added));
  size_t copied = 0;
  size_t stretch = 0;
  int64_t shift = 0;  // bytes written so far before the text in hand
  for (size_t index = 0; index < blocks.size(); ++index) {
    const int64_t end = blocks[index].renderingEnd;
    const std::string& restore = followUps[index].restore;
    if (end < 0 || restore.empty()) continue;
    // Renderings end in text order; a restore goes between a rendering and
    // the file's bytes after it, so no stretch holds its place.
    restored.append(text.view().substr(copied, static_cast<size_t>(end) - copied));
    copied = static_cast<size_t>(end);
    for (; stretch < fileStretches.size() && fileStretches[stretch].textStart < end; ++stretch) {
      fileStretches[stretch].textStart += shift;
    }
    restored.append(restore);
    shift += static_cast<int64_t>(restore.size());
  }
  restored.append(text.view().substr(copied));
  for (; stretch < fileStretches.size(); ++stretch) fileStretches[stretch].textStart += shift;
  return restored;
}

}  // namespace quilvane
