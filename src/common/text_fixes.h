#ifndef QUILVANE_COMMON_TEXT_FIXES_H
#define QUILVANE_COMMON_TEXT_FIXES_H

#include <string>
#include <string_view>
#include <vector>

#include "common/warnings.h"

namespace quilvane {

// A song's text with fixes applied, or why they could not be.
struct FixedText {
  bool succeeded = true;
  std::string message;  // why it failed, when it did
  std::string text;     // the text with every edit made, when it succeeded
};

// Makes every edit of `edits` in `text`, each on the bytes of the text as
// given, whatever the order of the edits. Fails, changing nothing, when an
// edit reaches outside the text or ends before it starts, or when two edits
// overlap: one starts before the other ends, where an insertion at the edge
// of a replaced range, or two insertions at one place, do not overlap.
// Insertions at one place are made in the order given, the earlier first.
FixedText applyTextReplacements(std::string_view text, std::vector<TextReplacement> edits);

}  // namespace quilvane

#endif
