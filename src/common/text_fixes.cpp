#include "common/text_fixes.h"

#include <algorithm>

namespace quilvane {

namespace {

std::string rangeText(const TextReplacement& edit) {
  return "bytes " + std::to_string(edit.start) + " to " + std::to_string(edit.end);
}

}  // namespace

FixedText applyTextReplacements(std::string_view text, std::vector<TextReplacement> edits) {
  FixedText fixed;
  const auto textLength = static_cast<int64_t>(text.size());
  for (const TextReplacement& edit : edits) {
    if (edit.start < 0 || edit.end < edit.start || edit.end > textLength) {
      fixed.succeeded = false;
      fixed.message = "the edit of " + rangeText(edit) + " reaches outside the text of " +
                      std::to_string(textLength) + " bytes";
      return fixed;
    }
  }
  // Stable, so that insertions at one place keep their order; an insertion
  // sorts before a replacement that starts at its place.
  std::stable_sort(
      edits.begin(), edits.end(), [](const TextReplacement& left, const TextReplacement& right) {
        return left.start != right.start ? left.start < right.start : left.end < right.end;
      });
  for (size_t index = 1; index < edits.size(); ++index) {
    if (edits[index].start < edits[index - 1].end) {
      fixed.succeeded = false;
      fixed.message = "the edits of " + rangeText(edits[index - 1]) + " and of " +
                      rangeText(edits[index]) + " overlap";
      return fixed;
    }
  }
  int64_t copied = 0;  // the text before it is in `fixed.text`
  for (const TextReplacement& edit : edits) {
    fixed.text.append(
        text.substr(static_cast<size_t>(copied), static_cast<size_t>(edit.start - copied)));
    fixed.text += edit.text;
    copied = edit.end;
  }
  fixed.text.append(text.substr(static_cast<size_t>(copied)));
  return fixed;
}

}  // namespace quilvane
