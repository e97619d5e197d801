#ifndef QUILVANE_LANGUAGE_SERVER_SERVER_SETTINGS_H
#define QUILVANE_LANGUAGE_SERVER_SERVER_SETTINGS_H

#include <array>
#include <string>
#include <vector>

#include "common/warnings.h"
#include "language_server/json_rpc.h"

namespace quilvane {

// What the client's settings ask of the warnings: the kinds not reported
// (as -Wno-KIND) and the kinds reported as errors (as -Werror=KIND).
struct WarningSettings {
  std::vector<WarningKind> disabled;
  std::array<bool, kWarningKindCount> errors{};
};

// The settings read from `settings`, the initializationOptions of
// `initialize` or the settings of workspace/didChangeConfiguration:
//
//   {"warnings": {"disabled": ["octave", "sharp"], "errors": ["tie"]}}
//
// or the same under "quilvane" ({"quilvane": {"warnings": ...}}), as
// clients that keep every server's settings in one object send them. Kind
// names are those printed in brackets; "all" among the errors makes every
// kind an error (as -Werror). A member left out means its default (nothing
// disabled, no errors). Settings without "warnings" (null among them)
// change nothing: `changed` is false. Names that are no kind, and values of
// the wrong type, are passed over and listed in `problems`.
struct SettingsRead {
  bool changed = false;
  WarningSettings warnings;
  std::vector<std::string> problems;
};
SettingsRead readSettings(const Json& settings);

}  // namespace quilvane

#endif
