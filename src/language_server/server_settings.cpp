/*
 * Turns the client's settings into WarningSettings. The section that holds "warnings" is found
 * first, then its two lists go through one shared reader, which hands each kind it recognizes to a
 * callback: one appends to the disabled kinds, the other sets a flag. Bad entries add a line to
 * the problems and reading goes on, so one wrong name does not lose the others.
 */
#include "language_server/server_settings.h"

namespace quilvane {

namespace {

// Each name of `names` (a list of strings) given to `use`; what is no kind
// goes to `problems`.
template <typename Use>
void readKindNames(const Json& names, std::string_view member, bool allowAll,
                   std::vector<std::string>& problems, Use use) {
  // A null list is a problem too, unlike a null "warnings".
  if (!names.is_array()) {
    problems.push_back("\"warnings." + std::string(member) + "\" is no list of kind names");
    return;
  }
  for (const Json& name : names) {
    if (!name.is_string()) {
      // Named by its type, not written out: it may be nested without end.
      problems.push_back("\"warnings." + std::string(member) + "\" holds " +
                         std::string(name.type_name()) + ", which is no kind name");
      continue;
    }
    const std::string text = name.get<std::string>();
    if (allowAll && text == "all") {
      // Counts on the kinds being numbered from 0 without gaps.
      for (size_t kind = 0; kind < kWarningKindCount; ++kind) use(static_cast<WarningKind>(kind));
      continue;
    }
    const std::optional<WarningKind> kind = warningKindNamed(text);
    if (!kind) {
      problems.push_back("\"warnings." + std::string(member) + "\" names no warning kind \"" +
                         text + "\"");
      continue;
    }
    use(*kind);
  }
}

}  // namespace

SettingsRead readSettings(const Json& settings) {
  SettingsRead read;
  const Json* root = &settings;
  if (root->is_object()) {
    // Once "quilvane" is there, a "warnings" beside it is not looked at.
    if (const auto section = root->find("quilvane"); section != root->end()) root = &*section;
  }
  if (!root->is_object() || !root->contains("warnings")) return read;
  // Set before the value is checked: {"warnings": null} counts as a change back to the defaults,
  // and so does a "warnings" of the wrong type, with a problem added.
  read.changed = true;
  const Json& warnings = root->at("warnings");
  if (warnings.is_null()) return read;
  if (!warnings.is_object()) {
    read.problems.push_back("\"warnings\" is no object");
    return read;
  }
  if (const auto disabled = warnings.find("disabled"); disabled != warnings.end()) {
    readKindNames(*disabled, "disabled", false, read.problems,
                  [&](WarningKind kind) { read.warnings.disabled.push_back(kind); });
  }
  if (const auto errors = warnings.find("errors"); errors != warnings.end()) {
    readKindNames(*errors, "errors", true, read.problems, [&](WarningKind kind) {
      read.warnings.errors[static_cast<size_t>(kind)] = true;
    });
  }
  return read;
}

}  // namespace quilvane
