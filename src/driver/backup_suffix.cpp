#include "driver/backup_suffix.h"

#include <array>
#include <utility>

namespace quilvane {

namespace {

struct ControlWord {
  std::string_view word;
  BackupControl control;
};

// GNU's words, with the Emacs names beside the plain ones.
constexpr std::array<ControlWord, 8> kControlWords{{
    {"none", BackupControl::none},
    {"off", BackupControl::none},
    {"simple", BackupControl::simple},
    {"never", BackupControl::simple},
    {"existing", BackupControl::existing},
    {"nil", BackupControl::existing},
    {"numbered", BackupControl::numbered},
    {"t", BackupControl::numbered},
}};

// The number N of a backup name "fileName.~N~", as its decimal digits; empty
// when `name` is no such name. As in GNU tools, N starts with 1 to 9.
std::string_view backupNumber(std::string_view name, std::string_view fileName) {
  if (name.size() < fileName.size() + 4 || name.substr(0, fileName.size()) != fileName) return {};
  std::string_view rest = name.substr(fileName.size());
  if (rest.substr(0, 2) != ".~" || rest.back() != '~') return {};
  const std::string_view digits = rest.substr(2, rest.size() - 3);
  if (digits.front() < '1' || digits.front() > '9') return {};
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return {};
  }
  return digits;
}

// `digits` plus one, in decimal digits of any length: a folder may hold a
// name whose number no integer type can hold.
std::string plusOne(std::string digits) {
  for (size_t index = digits.size(); index-- > 0;) {
    if (digits[index] != '9') {
      ++digits[index];
      return digits;
    }
    digits[index] = '0';
  }
  return "1" + digits;
}

}  // namespace

std::optional<BackupControl> backupControlNamed(std::string_view word) {
  std::optional<BackupControl> found;
  for (const ControlWord& entry : kControlWords) {
    if (entry.word == word) return entry.control;
    // A start shared by words of different meanings names none of them.
    if (!word.empty() && entry.word.substr(0, word.size()) == word) {
      if (found && *found != entry.control) return std::nullopt;
      found = entry.control;
    }
  }
  return found;
}

const std::vector<std::string_view>& backupControlWords() {
  static const std::vector<std::string_view> words = [] {
    std::vector<std::string_view> list;
    for (const ControlWord& entry : kControlWords) list.push_back(entry.word);
    return list;
  }();
  return words;
}

std::string backupSuffix(const BackupRequest& request, std::string_view fileName,
                         const std::vector<std::string>& namesInFolder) {
  if (request.control == BackupControl::none) return {};
  if (request.control == BackupControl::simple) return request.simpleSuffix;
  // The highest number: the longest digits, then the greatest.
  std::string_view highest;
  for (const std::string& name : namesInFolder) {
    const std::string_view number = backupNumber(name, fileName);
    if (number.size() > highest.size() || (number.size() == highest.size() && number > highest)) {
      highest = number;
    }
  }
  if (highest.empty() && request.control == BackupControl::existing) return request.simpleSuffix;
  return ".~" + plusOne(highest.empty() ? "0" : std::string(highest)) + "~";
}

}  // namespace quilvane
