#include "common/warnings.h"

#include "common/shown_character.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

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

namespace {

// The first `byte` from `from` up to `end`, or none (also when `from` is at
// or past `end`). Between two warnings on a line there are mostly a few
// bytes, which are read in place: a call to memchr costs more than reading
// them.
const char* findByte(const char* from, const char* end, char byte) {
  constexpr std::ptrdiff_t kReadInPlace = 32;
  if (end - from >= kReadInPlace) {
    return static_cast<const char*>(std::memchr(from, byte, static_cast<size_t>(end - from)));
  }
  for (; from < end; ++from) {
    if (*from == byte) return from;
  }
  return nullptr;
}

}  // namespace

WarningList::WarningList(std::string_view fileText) : fileText_(fileText) {}

void WarningList::moveTo(LineCursor& cursor, int64_t fileOffset, Scan scan) const {
  const char* const text = fileText_.data();
  const auto textLength = static_cast<int64_t>(fileText_.size());
  fileOffset = std::clamp<int64_t>(fileOffset, 0, textLength);
  if (fileOffset < cursor.lineStart) {
    // Back to the start of the line that holds the place, counting the line
    // ends between; then forward within that line.
    const size_t lineEnd = fileOffset == 0 ? std::string_view::npos
                                           : fileText_.rfind('\n', static_cast<size_t>(fileOffset - 1));
    const int64_t lineStart = lineEnd == std::string_view::npos ? 0 : static_cast<int64_t>(lineEnd) + 1;
    cursor.line -= std::count(text + lineStart, text + cursor.lineStart, '\n');
    cursor.offset = cursor.lineStart = lineStart;
    cursor.firstSemicolon = -1;
    cursor.lineEnd = -1;
  } else if (fileOffset < cursor.offset) {
    // Back within the line: the first ";" of the line, if not before the
    // place, shows that none is.
    if (cursor.firstSemicolon >= fileOffset) cursor.firstSemicolon = -1;
    cursor.offset = fileOffset;
  }
  // Forward a line at a time: the line's end is looked for once, however
  // many places on the line are asked about.
  for (;;) {
    if (cursor.lineEnd < 0) {
      const char* const found = findByte(text + cursor.offset, text + textLength, '\n');
      cursor.lineEnd = found == nullptr ? textLength : found - text;
    }
    if (scan == Scan::linesAndSemicolons && cursor.firstSemicolon < 0) {
      cursor.firstSemicolon = findSemicolon(cursor.offset, std::min(cursor.lineEnd, fileOffset));
    }
    if (fileOffset <= cursor.lineEnd) break;
    ++cursor.line;
    cursor.offset = cursor.lineStart = cursor.lineEnd + 1;
    cursor.firstSemicolon = -1;
    cursor.lineEnd = -1;
  }
  cursor.offset = fileOffset;
}

int64_t WarningList::findSemicolon(int64_t from, int64_t end) const {
  const char* const text = fileText_.data();
  while (from < end) {
    const char* const found = findByte(text + from, text + end, ';');
    if (found == nullptr) return -1;
    const int64_t at = found - text;
    // The last keyword overwritten at or before the ";", if it covers it.
    const auto after = std::upper_bound(overwrittenKeywords_.begin(), overwrittenKeywords_.end(), at);
    if (after == overwrittenKeywords_.begin() || *(after - 1) + 3 <= at) return at;
    from = *(after - 1) + 3;
  }
  return -1;
}

void WarningList::keywordOverwritten(int64_t fileOffset) {
  overwrittenKeywords_.push_back(static_cast<int32_t>(fileOffset));
}

void WarningList::restoreKeywords(std::string& fileText) const {
  for (const int32_t keyword : overwrittenKeywords_) {
    fileText.replace(static_cast<size_t>(keyword), 3, "@EK");
  }
}

bool WarningList::isInComment(int64_t fileOffset) const {
  moveTo(cursor_, fileOffset, Scan::linesAndSemicolons);
  return cursor_.firstSemicolon >= 0;
}

bool WarningList::isInDirective(int64_t fileOffset) const {
  moveTo(cursor_, fileOffset, Scan::linesAndSemicolons);
  std::string_view line = fileText_.substr(static_cast<size_t>(cursor_.lineStart),
                                           static_cast<size_t>(fileOffset - cursor_.lineStart));
  if (cursor_.lineStart == 0 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  const size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && line[first] == '#';
}

void WarningList::silence(WarningKind kind) {
  silenced_.resize(kWarningKinds.size());
  silenced_[static_cast<size_t>(kind)] = true;
}

void WarningList::add(WarningKind kind, int64_t fileOffset, WarningMessage message) {
  if (!silenced_.empty() && silenced_[static_cast<size_t>(kind)]) return;
  const std::string_view text = message.fixed() ? message.text() : placed_.texts_.keep(message.text());
  const auto textLength = static_cast<int64_t>(fileText_.size());
  const int64_t place = std::clamp<int64_t>(fileOffset, 0, textLength);
  placed_.held_.push_back(
      {static_cast<int32_t>(place), messageNumber(kind, text, place < textLength ? 1 : 0)});
}

void WarningList::add(WarningKind kind, int64_t fileOffset, WarningMessage message,
                      const WarningExtent& extent) {
  if (!silenced_.empty() && silenced_[static_cast<size_t>(kind)]) return;
  const std::string_view text =
      message.fixed() ? message.text() : placed_.texts_.keep(message.text());
  const auto textLength = static_cast<int64_t>(fileText_.size());
  const int64_t place = std::clamp<int64_t>(fileOffset, 0, textLength);
  const auto rangeLength =
      static_cast<int32_t>(std::clamp<int64_t>(extent.length, 0, textLength - place));
  const uint32_t fix = extent.fix.empty() ? 0 : fixNumber(place, extent.fix);
  placed_.held_.push_back(
      {static_cast<int32_t>(place), messageNumber(kind, text, rangeLength, fix)});
}

// A fix is written out as bytes to be found again: a song that warns a
// million times mostly fixes a few things the same way.
uint32_t WarningList::fixNumber(int64_t fileOffset, const std::vector<TextReplacement>& fix) {
  std::string key;
  for (const TextReplacement& edit : fix) {
    const int64_t numbers[3] = {edit.start - fileOffset, edit.end - fileOffset,
                                static_cast<int64_t>(edit.text.size())};
    key.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
    key += edit.text;
  }
  const auto [found, added] =
      fixNumbers_.try_emplace(std::move(key), static_cast<uint32_t>(fixes_.size()));
  if (added) {
    std::vector<RelativeReplacement>& edits = placed_.fixEdits_;
    fixes_.push_back({static_cast<uint32_t>(edits.size()), static_cast<uint32_t>(fix.size())});
    for (const TextReplacement& edit : fix) {
      edits.push_back({static_cast<int32_t>(edit.start - fileOffset),
                       static_cast<int32_t>(edit.end - fileOffset),
                       placed_.texts_.keep(edit.text)});
    }
  }
  return found->second;
}

size_t WarningList::MessageKeyHash::operator()(const MessageKey& key) const {
  return std::hash<const void*>()(key.text) ^
         (key.length * 31 + static_cast<size_t>(key.kind) +
          static_cast<size_t>(key.rangeLength) * 131 + static_cast<size_t>(key.fixNumber) * 8191);
}

uint32_t WarningList::messageNumber(WarningKind kind, std::string_view text, int32_t rangeLength,
                                    uint32_t fixNumber) {
  LastMessage& last = lastMessages_[static_cast<size_t>(kind)];
  if (last.text == text.data() && last.length == text.size() && last.text != nullptr &&
      last.rangeLength == rangeLength && last.fixNumber == fixNumber) {
    return last.number;
  }
  std::vector<PlacedWarnings::MessageEntry>& messages = placed_.messages_;
  const auto [found, added] = messageNumbers_.try_emplace(
      MessageKey{text.data(), text.size(), kind, rangeLength, fixNumber},
      static_cast<uint32_t>(messages.size()));
  if (added) {
    const FixEdits& fix = fixes_[fixNumber];
    messages.push_back(
        {text.data(), static_cast<uint32_t>(text.size()), kind, rangeLength, fix.first, fix.count});
  }
  last = {text.data(), text.size(), rangeLength, fixNumber, found->second};
  return found->second;
}

// Messages are kept in pieces of 64 KiB, or one of its own for a longer one,
// so that a kept text never moves; the set finds a text kept before, since a
// song that warns a million times mostly says the same few things.
std::string_view MessageTexts::keep(std::string_view text) {
  if (const auto found = kept_.find(text); found != kept_.end()) return *found;
  constexpr size_t kPieceSize = 64 * 1024;
  if (pieces_.empty() || pieceSize_ - pieceUsed_ < text.size()) {
    pieceSize_ = std::max(kPieceSize, text.size());
    pieces_.push_back(std::make_unique_for_overwrite<char[]>(pieceSize_));
    pieceUsed_ = 0;
  }
  char* const copy = pieces_.back().get() + pieceUsed_;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  pieceUsed_ += text.size();
  const std::string_view kept(copy, text.size());
  kept_.insert(kept);
  return kept;
}

std::string WarningList::placeText(int64_t fileOffset) const {
  moveTo(cursor_, fileOffset, Scan::linesAndSemicolons);
  return "line " + std::to_string(cursor_.line) + ", column " +
         std::to_string(fileOffset - cursor_.lineStart + 1);
}

PlacedWarnings WarningList::takeSorted() {
  PageList<PlacedWarnings::HeldWarning>& warnings = placed_.held_;
  const auto earlier = [](const PlacedWarnings::HeldWarning& left, const PlacedWarnings::HeldWarning& right) {
    return left.fileOffset < right.fileOffset;
  };
  // The stages mostly add their warnings in file order already: the check
  // spares a sort of millions.
  if (!std::is_sorted(warnings.begin(), warnings.end(), earlier)) {
    std::stable_sort(warnings.begin(), warnings.end(), earlier);
  }
  // In file order, one scan from the start finds every warning's line.
  LineCursor cursor;
  for (size_t index = 0; index < warnings.size(); ++index) {
    moveTo(cursor, warnings[index].fileOffset, Scan::linesOnly);
    if (placed_.lineRuns_.empty() || placed_.lineRuns_.end()[-1].line != cursor.line) {
      placed_.lineRuns_.push_back({static_cast<uint32_t>(index), static_cast<int32_t>(cursor.line),
                                   static_cast<int32_t>(cursor.lineStart)});
    }
  }
  placed_.texts_.stopKeeping();
  messageNumbers_ = {};
  lastMessages_ = {};
  fixNumbers_ = {};
  fixes_ = {FixEdits{0, 0}};
  return std::exchange(placed_, PlacedWarnings());
}

Warning PlacedWarnings::operator[](size_t index) const {
  const auto after = std::upper_bound(lineRuns_.begin(), lineRuns_.end(), index,
                                      [](size_t wanted, const LineRun& run) { return wanted < run.firstWarning; });
  return warningAt(index, static_cast<size_t>(after - lineRuns_.begin()) - 1);
}

std::vector<TextReplacement> Warning::fix() const {
  std::vector<TextReplacement> edits;
  edits.reserve(relativeFix.size());
  for (const RelativeReplacement& edit : relativeFix) {
    edits.push_back({int64_t{fileOffset} + edit.startFromPlace,
                     int64_t{fileOffset} + edit.endFromPlace, std::string(edit.text)});
  }
  return edits;
}


std::string visibleText(std::string_view text, size_t limit) {
  std::string shown;
  size_t index = 0;
  while (index < text.size() && index < limit) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte >= 0x80) {
      // A character of UTF-8 is kept whole, or cut off whole at the limit.
      if (const size_t length = shownCharacterLength(text.substr(index)); length != 0) {
        if (index + length > limit) break;
        shown.append(text.substr(index, length));
        index += length;
        continue;
      }
    }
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
    ++index;
  }
  if (text.size() > limit) shown += "...";
  return shown;
}

std::string quotedText(std::string_view text) {
  // Appended in steps: g++ 12 reports a string literal joined to a string by
  // "+" here as an overlapping copy (-Wrestrict), wrongly.
  std::string quoted = "\"";
  quoted += visibleText(text);
  quoted += '"';
  return quoted;
}

}  // namespace quilvane
