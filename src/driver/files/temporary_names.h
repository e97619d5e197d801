#ifndef QUILVANE_DRIVER_FILES_TEMPORARY_NAMES_H
#define QUILVANE_DRIVER_FILES_TEMPORARY_NAMES_H

#include <string>
#include <string_view>

namespace quilvane {

// The names of quilvane's new files before they take their place: short, so
// that no song name makes them too long, and of one pattern, so that a later
// run can find what a killed run left (which it removes only if the file
// also carries quilvane's mark: a user can take any name).
inline constexpr std::string_view kTemporaryPrefix = ".quilvane-";

// ".quilvane-" and six random letters or digits, different in every call.
std::string randomTemporaryName();

// Whether `name` has the pattern of randomTemporaryName.
bool isTemporaryName(std::string_view name);

}  // namespace quilvane

#endif
