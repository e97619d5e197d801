#ifndef QUILVANE_TESTS_SUPPORT_RANDOM_BLOCK_H
#define QUILVANE_TESTS_SUPPORT_RANDOM_BLOCK_H

// Random echo blocks for tests that hold two ways of doing one thing to the
// same result.

#include <random>
#include <string>
#include <string_view>

namespace quilvane::testing {

// A block "EK1 ... EKOF" whose notes are fewer than `longest` bytes drawn
// from `alphabet`; the header ends at position 3.
inline std::string randomBlock(std::mt19937& random, std::string_view alphabet, size_t longest) {
  std::string block = "EK1 ";
  for (size_t length = random() % longest; length > 0; --length) block += alphabet[random() % alphabet.size()];
  return block + " EKOF";
}

}  // namespace quilvane::testing

#endif
