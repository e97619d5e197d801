#include "definitions/definition_parser.h"

#include <algorithm>
#include <array>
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

// Where each of the seven fields begins that readFields reads after the
// "{" at `brace`, for warnings that point into a field.
std::array<size_t, EchoDefinition::kFieldCount> fieldStarts(std::string_view text, size_t brace) {
  std::array<size_t, EchoDefinition::kFieldCount> starts{};
  size_t position = brace + 1;
  auto skipSpaces = [&] {
    while (position < text.size() && text[position] == ' ') ++position;
  };
  skipSpaces();
  for (int index = 0; index < EchoDefinition::kFieldCount; ++index) {
    starts[static_cast<size_t>(index)] = position;
    while (position < text.size() && text[position] != ' ' && text[position] != '}') ++position;
    skipSpaces();
  }
  return starts;
}

// What the warnings about a definition's fields need, found once for all the
// definitions that read the same fields: a text of many "@EK" before one "{"
// must not be read once per "@EK".
struct FieldFacts {
  int lineEndField = -1;       // the first field that took in a line end
  int separatorField = -1;     // the first field holding a tab or "|"
  size_t separatorOffset = 0;  // where that tab or "|" stands in the text
  bool separatorIsTab = false;
  bool unknownEchoMode = false;
  bool lostLength = false;     // style 2, and length2 is more than a number
  size_t lostOffset = 0;       // where what is lost begins in the text
  std::string lostText;        // what is lost, shown visibly
  std::string doubledLength;   // what style 2 writes for length2
};

// The facts of the fields that readFields read after the "{" at `brace`.
FieldFacts readFieldFacts(const EchoDefinition& definition, std::string_view text, size_t brace) {
  FieldFacts facts;
  const std::array<size_t, EchoDefinition::kFieldCount> starts = fieldStarts(text, brace);
  for (int index = 0; index < EchoDefinition::kFieldCount; ++index) {
    const std::string& field = definition.field(index);
    if (facts.lineEndField < 0 && field.find('\n') != std::string::npos) facts.lineEndField = index;
    const size_t separator = field.find_first_of("\t|");
    if (facts.separatorField < 0 && separator != std::string::npos) {
      facts.separatorField = index;
      facts.separatorOffset = starts[static_cast<size_t>(index)] + separator;
      facts.separatorIsTab = field[separator] == '\t';
    }
  }
  const std::string& echomode = definition.echomode;
  const int32_t style = leadingInteger(echomode);
  facts.unknownEchoMode = !echomode.empty() && style != 1 && style != 2 && style != 3;
  const std::string_view length2 = definition.length2;
  if (!echomode.empty() && style == 2 && !length2.empty()) {
    const std::string_view digits = leadingIntegerText(length2);
    const size_t numberEnd =
        digits.empty() ? 0 : static_cast<size_t>(digits.data() - length2.data()) + digits.size();
    facts.lostLength = numberEnd < length2.size();
    facts.lostOffset = starts[1] + numberEnd;
    facts.lostText = visibleText(length2.substr(std::min(numberEnd, length2.size())));
    facts.doubledLength = std::to_string(2 * static_cast<int64_t>(leadingInteger(length2)));
  }
  return facts;
}

// The warnings about one stored definition that only its fields can tell.
// Its "@EK" is at `at`.
void warnAboutFields(const EchoDefinition& definition, const FieldFacts& facts, int32_t number,
                     size_t at, WarningList& warnings) {
  const int64_t keyword = static_cast<int64_t>(at);
  const std::string name = "definition " + std::to_string(number);
  if (facts.lineEndField >= 0) {
    warnings.add(WarningKind::missingBrace, keyword,
                 name + " has no \"}\" on its line, so its field " +
                     DefinitionTable::fieldName(facts.lineEndField) +
                     " took in a line end and what follows: \"" +
                     visibleText(definition.field(facts.lineEndField)) +
                     "\"; end the definition with \"}\"");
  }
  if (facts.separatorField >= 0) {
    const std::string& field = definition.field(facts.separatorField);
    warnings.add(WarningKind::fieldSeparator, static_cast<int64_t>(facts.separatorOffset),
                 name + ": field " + DefinitionTable::fieldName(facts.separatorField) + " is \"" +
                     visibleText(field) + "\": only a space separates fields, so the " +
                     (facts.separatorIsTab ? "tab" : "\"|\"") +
                     " stays in the field and the fields after it shift; separate the fields "
                     "with spaces");
  }
  if (facts.unknownEchoMode) {
    warnings.add(WarningKind::echoMode, keyword,
                 name + ": echo mode \"" + visibleText(definition.echomode) +
                     "\" is not 1, 2 or 3; style 1 is used");
  }
  if (facts.lostLength) {
    warnings.add(WarningKind::doubledLength, static_cast<int64_t>(facts.lostOffset),
                 name + " has echo style 2, which writes twice the number of length2 \"" +
                     visibleText(definition.length2) + "\" as \"" + facts.doubledLength +
                     "\": the \"" + facts.lostText + "\" is lost; write length2 as a plain number");
  }
}

}  // namespace

bool parseDefinitions(std::string& text, DefinitionTable& table, WarningList* warnings) {
  static constexpr std::string_view kKeyword = "@EK";
  ForwardFinder spaces(' ');
  ForwardFinder braces('{');
  // Definitions whose brace search ends at the same "{" read the same fields:
  // nothing after that brace changes between them. They share one definition.
  size_t lastBrace = kNone;
  std::shared_ptr<const EchoDefinition> lastDefinition;
  FieldFacts lastFacts;  // for warnings only

  // Where each number was last defined, for the warning about a redefinition.
  std::array<int64_t, DefinitionTable::kSlotCount> previousPlace{};

  bool found = false;
  size_t searchFrom = 0;
  // "@EK" cannot overlap itself, and ";;;" cannot form a new one, so each
  // search may go on where the last definition's keyword ended.
  for (size_t at = text.find(kKeyword); at != kNone; at = text.find(kKeyword, searchFrom)) {
    found = true;
    text.replace(at, kKeyword.size(), ";;;");
    if (warnings) warnings->keywordOverwritten(static_cast<int64_t>(at));
    searchFrom = at + kKeyword.size();

    const std::string_view view(text);
    const size_t numberStart = at + kKeyword.size();
    if (numberStart >= view.size()) continue;
    const size_t numberEnd = spaces.find(view, numberStart + 1);
    if (numberEnd == kNone) continue;
    const std::string_view numberText = view.substr(numberStart, numberEnd - numberStart);
    const int32_t number = leadingInteger(numberText);
    if (number < 0 || number >= DefinitionTable::kSlotCount) {
      if (warnings) {
        const std::string_view digits = leadingIntegerText(numberText);
        warnings->add(WarningKind::definitionNumber, static_cast<int64_t>(at),
                      "definition number " + visibleText(digits) +
                          " is outside 0 to 127; the definition is ignored");
      }
      continue;
    }
    const size_t brace = braces.find(view, numberEnd);
    if (brace == kNone) continue;
    if (brace != lastBrace) {
      lastDefinition = readFields(view, brace + 1);
      lastBrace = brace;
      if (warnings) lastFacts = readFieldFacts(*lastDefinition, view, brace);
    }
    if (warnings) {
      warnAboutFields(*lastDefinition, lastFacts, number, at, *warnings);
      const std::string replaced =
          table.isDefined(number)
              ? "; it replaces the one at " + warnings->placeText(previousPlace[static_cast<size_t>(number)])
              : std::string();
      if (table.isDefined(number)) {
        warnings->add(WarningKind::redefinition, static_cast<int64_t>(at),
                      "definition " + std::to_string(number) + " is defined again" + replaced);
      }
      if (warnings->isInComment(static_cast<int64_t>(at))) {
        warnings->add(WarningKind::inComment, static_cast<int64_t>(at),
                      "definition " + std::to_string(number) +
                          " stands after a \";\" on its line and counts all the same" + replaced +
                          "; delete it if it should not count");
      }
      previousPlace[static_cast<size_t>(number)] = static_cast<int64_t>(at);
    }
    table.store(number, lastDefinition);
  }
  return found;
}

}  // namespace quilvane
