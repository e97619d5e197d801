#include "definitions/definition_parser.h"

#include <memory>
#include <string_view>

#include "common/leading_integer.h"

namespace quilvane {

namespace {

constexpr size_t kNone = std::string_view::npos;

// Finds the first `byte` at or after a position, for positions that never
// decrease. Overwriting "@EK" with ";;;" moves no space and no brace, so an
// answer stays right for every later position up to it, and a text of many
// definitions is scanned once rather than once per definition.
class ForwardFinder {
 public:
  explicit ForwardFinder(char byte) : byte_(byte) {}

  size_t find(std::string_view text, size_t from) {
    if (searched_ && from >= lastFrom_ && (found_ == kNone || from <= found_)) return found_;
    searched_ = true;
    lastFrom_ = from;
    found_ = text.find(byte_, from);
    return found_;
  }

 private:
  char byte_;
  bool searched_ = false;
  size_t lastFrom_ = 0;
  size_t found_ = kNone;
};

std::shared_ptr<const EchoDefinition> readFields(std::string_view text, size_t position) {
  auto definition = std::make_shared<EchoDefinition>();
  auto skipSpaces = [&] {
    while (position < text.size() && text[position] == ' ') ++position;
  };
  skipSpaces();
  for (int index = 0; index < EchoDefinition::kFieldCount; ++index) {
    const size_t start = position;
    while (position < text.size() && text[position] != ' ' && text[position] != '}') ++position;
    definition->field(index).assign(text.substr(start, position - start));
    skipSpaces();
  }
  return definition;
}

}  // namespace

bool parseDefinitions(std::string& text, DefinitionTable& table) {
  static constexpr std::string_view kKeyword = "@EK";
  ForwardFinder spaces(' ');
  ForwardFinder braces('{');
  // Definitions whose brace search ends at the same "{" read the same fields:
  // nothing after that brace changes between them. They share one definition.
  size_t lastBrace = kNone;
  std::shared_ptr<const EchoDefinition> lastDefinition;

  bool found = false;
  size_t searchFrom = 0;
  // "@EK" cannot overlap itself, and ";;;" cannot form a new one, so each
  // search may go on where the last definition's keyword ended.
  for (size_t at = text.find(kKeyword); at != kNone; at = text.find(kKeyword, searchFrom)) {
    found = true;
    text.replace(at, kKeyword.size(), ";;;");
    searchFrom = at + kKeyword.size();

    const std::string_view view(text);
    const size_t numberStart = at + kKeyword.size();
    if (numberStart >= view.size()) continue;
    const size_t numberEnd = spaces.find(view, numberStart + 1);
    if (numberEnd == kNone) continue;
    const int32_t number = leadingInteger(view.substr(numberStart, numberEnd - numberStart));
    const size_t brace = braces.find(view, numberEnd);
    if (brace == kNone) continue;
    if (number < 0 || number >= DefinitionTable::kSlotCount) continue;
    if (brace != lastBrace) {
      lastDefinition = readFields(view, brace + 1);
      lastBrace = brace;
    }
    table.store(number, lastDefinition);
  }
  return found;
}

}  // namespace quilvane
