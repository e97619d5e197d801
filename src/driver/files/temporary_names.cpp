#include "driver/files/temporary_names.h"

#include <cstdint>
#include <random>

namespace quilvane {

namespace {

constexpr std::size_t kRandomLength = 6;
constexpr std::string_view kLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::string randomTemporaryName() {
  // Seeded by the system once per process: two runs in one folder at the
  // same moment draw different names.
  static std::mt19937_64 generator{(static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
                                   std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string name(kTemporaryPrefix);
  for (std::size_t index = 0; index < kRandomLength; ++index) name += kLetters[pick(generator)];
  return name;
}

bool isTemporaryName(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kRandomLength) return false;
  if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix) return false;
  for (const char letter : name.substr(kTemporaryPrefix.size())) {
    if (kLetters.find(letter) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace quilvane
