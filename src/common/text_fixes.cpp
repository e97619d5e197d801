#include "common/text_fixes.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

namespace quilvane {

namespace {

std::string rangeText(const TextReplacement& edit) {
  return "bytes " + std::to_string(edit.start) + " to " + std::to_string(edit.end);
}

}  // namespace

Result<FixedText> applyTextReplacements(std::string_view text, std::vector<TextReplacement> edits) {
  const auto textLength = static_cast<int64_t>(text.size());
  for (const TextReplacement& edit : edits) {
    if (edit.start < 0 || edit.end < edit.start || edit.end > textLength) {
      return failed("the edit of " + rangeText(edit) + " reaches outside the text of " +
                    std::to_string(textLength) + " bytes");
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
      return failed("the edits of " + rangeText(edits[index - 1]) + " and of " +
                    rangeText(edits[index]) + " overlap");
    }
  }
  FixedText fixed;
  int64_t copied = 0;  // the text before it is in `fixed.text`
  const auto keepUpTo = [&](int64_t end) {
    if (end > copied) {
      fixed.kept.push_back({static_cast<int64_t>(fixed.text.size()), copied, end - copied});
    }
    fixed.text.append(text.substr(static_cast<size_t>(copied), static_cast<size_t>(end - copied)));
  };
  for (const TextReplacement& edit : edits) {
    keepUpTo(edit.start);
    fixed.text += edit.text;
    copied = edit.end;
  }
  keepUpTo(textLength);
  return fixed;
}

namespace {

// The edits taken so far, which do not overlap one another: replaced
// ranges by their start, and the places of insertions.
class TakenEdits {
 public:
  bool overlaps(const TextReplacement& edit) const {
    if (edit.end > edit.start) {
      // A replaced range taken before that starts before this one ends...
      const auto after = ranges_.lower_bound(edit.end);
      if (after != ranges_.begin() && std::prev(after)->second > edit.start) return true;
      // ...or an insertion strictly inside it.
      const auto inserted = insertions_.upper_bound(edit.start);
      return inserted != insertions_.end() && *inserted < edit.end;
    }
    // An insertion overlaps a replaced range only strictly inside it.
    const auto after = ranges_.lower_bound(edit.start);
    return after != ranges_.begin() && std::prev(after)->second > edit.start;
  }
  void take(const TextReplacement& edit) {
    if (edit.end > edit.start) {
      ranges_.emplace(edit.start, edit.end);
    } else {
      insertions_.insert(edit.start);
    }
  }

 private:
  std::map<int64_t, int64_t> ranges_;
  std::set<int64_t> insertions_;
};

}  // namespace

WarningFixes fixesOfWarnings(const PlacedWarnings& warnings) {
  WarningFixes fixes;
  TakenEdits taken;
  for (const Warning& warning : warnings) {
    if (warning.relativeFix.empty()) continue;
    const std::vector<TextReplacement> edits = warning.fix();
    const bool overlaps = std::any_of(edits.begin(), edits.end(), [&taken](const TextReplacement& edit) {
      return taken.overlaps(edit);
    });
    if (overlaps) continue;
    for (const TextReplacement& edit : edits) {
      taken.take(edit);
      fixes.edits.push_back(edit);
    }
    ++fixes.fixedWarnings;
  }
  return fixes;
}

}  // namespace quilvane
