#ifndef QUILVANE_DRIVER_UNIFIED_DIFF_H
#define QUILVANE_DRIVER_UNIFIED_DIFF_H

#include <string>
#include <string_view>
#include <vector>

#include "expansion/source_buffer.h"

namespace quilvane {

// A unified diff ("diff -u": three lines of context, "\ No newline at end of
// file" where a last line has no line end) from `before` to `after`, headed
// "--- NAME" and "+++ NAME", that GNU patch and git apply turn `before` into
// `after`. Empty when the two are equal.
//
// `kept` says which bytes of `after` are bytes of `before` kept in place, in
// order in both texts (as the expansion's map of the file's own bytes does);
// a kept byte that differs from its original (a definition's "@EK" become
// ";;;") counts as changed. Everything between kept stretches is a change,
// widened to whole lines, so no search for a shortest edit is made and the
// diff costs time linear in the sizes of both texts.
std::string unifiedDiff(std::string_view before, std::string_view after,
                        const std::vector<SourceBuffer::FileStretch>& kept,
                        const std::string& name);

}  // namespace quilvane

#endif
