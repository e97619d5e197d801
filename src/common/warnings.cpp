#include "common/warnings.h"

#include <algorithm>
#include <cstdio>

namespace quilvane {

const std::vector<std::string_view>& warningKindNames() {
  static const std::vector<std::string_view> kNames = [] {
    std::vector<std::string_view> names;
    for (const WarningKindEntry& entry : kWarningKinds) names.push_back(entry.name);
    return names;
  }();
  return kNames;
}

std::string_view warningKindName(WarningKind kind) {
  return kWarningKinds[static_cast<size_t>(kind)].name;
}

std::optional<WarningKind> warningKindNamed(std::string_view name) {
  const std::vector<std::string_view>& names = warningKindNames();
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) return std::nullopt;
  return static_cast<WarningKind>(found - names.begin());
}

WarningList::WarningList(std::string_view fileText) {
  lineStarts_.push_back(0);
  for (size_t position = fileText.find('\n'); position != std::string_view::npos;
       position = fileText.find('\n', position + 1)) {
    lineStarts_.push_back(static_cast<int64_t>(position) + 1);
  }
  commentStarts_.reserve(lineStarts_.size());
  for (size_t line = 0; line < lineStarts_.size(); ++line) {
    const size_t start = static_cast<size_t>(lineStarts_[line]);
    const size_t end = line + 1 < lineStarts_.size() ? static_cast<size_t>(lineStarts_[line + 1])
                                                     : fileText.size();
    const size_t comment = fileText.substr(start, end - start).find(';');
    commentStarts_.push_back(comment == std::string_view::npos
                                 ? INT64_MAX
                                 : static_cast<int64_t>(start + comment));
  }
}

bool WarningList::isInComment(int64_t fileOffset) const {
  const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), fileOffset);
  return commentStarts_[static_cast<size_t>(after - lineStarts_.begin() - 1)] < fileOffset;
}

void WarningList::locate(int64_t fileOffset, int64_t& line, int64_t& column) const {
  const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), fileOffset);
  line = after - lineStarts_.begin();
  column = fileOffset - *(after - 1) + 1;
}

void WarningList::silence(WarningKind kind) {
  silenced_.resize(kWarningKinds.size());
  silenced_[static_cast<size_t>(kind)] = true;
}

void WarningList::add(WarningKind kind, int64_t fileOffset, std::string message) {
  if (!silenced_.empty() && silenced_[static_cast<size_t>(kind)]) return;
  Warning warning;
  warning.fileOffset = fileOffset;
  warning.kind = kind;
  warning.kindName = warningKindName(kind);
  locate(fileOffset, warning.line, warning.column);
  warning.message = std::move(message);
  warnings_.push_back(std::move(warning));
}

std::string WarningList::placeText(int64_t fileOffset) const {
  int64_t line = 0;
  int64_t column = 0;
  locate(fileOffset, line, column);
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::vector<Warning> WarningList::takeSorted() {
  std::stable_sort(warnings_.begin(), warnings_.end(), [](const Warning& left, const Warning& right) {
    return left.fileOffset < right.fileOffset;
  });
  return std::move(warnings_);
}

std::string visibleText(std::string_view text, size_t limit) {
  std::string shown;
  for (size_t index = 0; index < text.size() && index < limit; ++index) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte == '\\') {
      shown += "\\\\";
    } else if (byte == '\n') {
      shown += "\\n";
    } else if (byte == '\r') {
      shown += "\\r";
    } else if (byte == '\t') {
      shown += "\\t";
    } else if (byte < 0x20 || byte >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      shown += hex;
    } else {
      shown += static_cast<char>(byte);
    }
  }
  if (text.size() > limit) shown += "...";
  return shown;
}

}  // namespace quilvane
