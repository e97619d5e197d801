/*
 * Holds kWarningKinds against the manual page and the README, found through QUILVANE_MAN_PAGE and
 * QUILVANE_README. The manual is compared in both directions, the README only for names it lacks.
 * The names are also checked for their form and against warningKindName.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "common/warnings.h"

namespace quilvane {
namespace {

// The kind names that man/quilvane.1 lists under WARNINGS: each entry is a
// ".TP" followed by a bold name, its hyphens written "\-".
std::set<std::string> kindsInManual() {
  std::ifstream manual(QUILVANE_MAN_PAGE);
  // ASSERT_TRUE cannot be used in a function that returns a value, so after a failed open the
  // reading goes on and gives an empty set.
  EXPECT_TRUE(manual.is_open()) << QUILVANE_MAN_PAGE;
  std::set<std::string> kinds;
  std::string line;
  bool inWarnings = false;
  std::string previous;
  while (std::getline(manual, line)) {
    if (line.rfind(".SH ", 0) == 0) inWarnings = line == ".SH WARNINGS";
    if (inWarnings && previous == ".TP" && line.rfind(".B ", 0) == 0) {
      std::string name;
      // Starts past ".B " and drops only the backslash; the next pass adds the hyphen, so ".B
      // a\-b" gives "a-b".
      for (size_t index = 3; index < line.size(); ++index) {
        if (line[index] == '\\' && index + 1 < line.size() && line[index + 1] == '-') continue;
        name += line[index];
      }
      kinds.insert(name);
    }
    previous = line;
  }
  return kinds;
}

TEST(WarningKindsTest, EveryKindIsDocumentedInTheManual) {
  const std::set<std::string> documented = kindsInManual();
  for (const WarningKindEntry& entry : kWarningKinds) {
    EXPECT_EQ(documented.count(std::string(entry.name)), 1u)
        << entry.name << " (" << entry.description << ") has no entry under WARNINGS";
  }
  // And the manual names no kind the program does not have.
  for (const std::string& name : documented) {
    EXPECT_TRUE(warningKindNamed(name).has_value()) << name << " is documented but is no kind";
  }
}

TEST(WarningKindsTest, EveryKindIsNamedInTheReadme) {
  std::ifstream readme(QUILVANE_README);
  ASSERT_TRUE(readme.is_open()) << QUILVANE_README;
  std::stringstream text;
  text << readme.rdbuf();
  for (const WarningKindEntry& entry : kWarningKinds) {
    // The backquotes are part of the search, so a name found only inside a longer word does not
    // count.
    EXPECT_NE(text.str().find("`" + std::string(entry.name) + "`"), std::string::npos)
        << entry.name << " (" << entry.description << ") is not named in the README";
  }
}

TEST(WarningKindsTest, NamesAreOneWordOfLowerCaseAndHyphens) {
  for (const WarningKindEntry& entry : kWarningKinds) {
    for (const char byte : entry.name) {
      EXPECT_TRUE((byte >= 'a' && byte <= 'z') || byte == '-') << entry.name;
    }
    EXPECT_EQ(warningKindName(entry.kind), entry.name);
  }
}

}  // namespace
}  // namespace quilvane
