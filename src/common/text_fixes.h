#ifndef QUILVANE_COMMON_TEXT_FIXES_H
#define QUILVANE_COMMON_TEXT_FIXES_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/warnings.h"

namespace quilvane {

// A stretch of bytes that the edits left as they were: `length` bytes from
// `fileStart` in the text as given stand from `textStart` in the text fixed.
struct KeptStretch {
  int64_t textStart = 0;
  int64_t fileStart = 0;
  int64_t length = 0;
  bool operator==(const KeptStretch&) const = default;
};

// A song's text with fixes applied.
struct FixedText {
  std::string text;  // the text with every edit made
  // Every byte of the text as given that no edit replaced, where it stands
  // in `text`, in order and without empty stretches (for a diff of the two).
  std::vector<KeptStretch> kept;
};

// Makes every edit of `edits` in `text`, each on the bytes of the text as
// given, whatever the order of the edits. Fails, changing nothing, when an
// edit reaches outside the text or ends before it starts, or when two edits
// overlap: one starts before the other ends, where an insertion at the edge
// of a replaced range, or two insertions at one place, do not overlap.
// Insertions at one place are made in the order given, the earlier first.
// A failure's reason is the sentence that says which edits were wrong.
Result<FixedText> applyTextReplacements(std::string_view text, std::vector<TextReplacement> edits);

// What fixes what can be fixed of `warnings` in one go: every warning's fix,
// in the warnings' order, but for a fix that overlaps one taken before it
// (by the rule of applyTextReplacements), which is left whole for the next
// run. The edits given apply together; `fixedWarnings` is how many
// warnings' fixes they are. Time grows as n log n in the number of edits.
struct WarningFixes {
  std::vector<TextReplacement> edits;
  size_t fixedWarnings = 0;
};
WarningFixes fixesOfWarnings(const PlacedWarnings& warnings);

}  // namespace quilvane

#endif
