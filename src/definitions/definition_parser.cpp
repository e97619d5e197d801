#include "definitions/definition_parser.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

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

// The seven fields after the "{" at `brace`, as views into `text`: each
// runs up to a space or "}", runs of spaces count as one separator, and a
// field the text does not give is empty, standing where the text stopped.
// The one reading of the field grammar, for the stored definition and for
// the warnings that point into a field.
using FieldViews = std::array<std::string_view, EchoDefinition::kFieldCount>;
FieldViews walkFields(std::string_view text, size_t brace) {
  FieldViews fields;
  size_t position = brace + 1;
  auto skipSpaces = [&] {
    while (position < text.size() && text[position] == ' ') ++position;
  };
  skipSpaces();
  for (std::string_view& field : fields) {
    const size_t start = position;
    while (position < text.size() && text[position] != ' ' && text[position] != '}') ++position;
    field = text.substr(start, position - start);
    skipSpaces();
  }
  return fields;
}

std::shared_ptr<const EchoDefinition> readFields(const FieldViews& fields) {
  auto definition = std::make_shared<EchoDefinition>();
  for (int index = 0; index < EchoDefinition::kFieldCount; ++index) {
    definition->field(index).assign(fields[static_cast<size_t>(index)]);
  }
  return definition;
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
  // Commas and semicolons that begin or end a field ("8," or ";16"), or
  // stand as a field of their own, where the text holds them: written
  // between fields as in other languages, they are part of the fields. One
  // inside a field ("y20,15") is a command's own in some dialects, and is
  // left alone.
  int commaField = -1;  // the field of the first
  char firstSeparator = ',';
  std::vector<size_t> commaOffsets;
};

// The facts of the fields `fields` of `text`, which `definition` holds.
FieldFacts readFieldFacts(const EchoDefinition& definition, const FieldViews& fields,
                          std::string_view text) {
  FieldFacts facts;
  const auto startOf = [&](size_t index) {
    return static_cast<size_t>(fields[index].data() - text.data());
  };
  for (int index = 0; index < EchoDefinition::kFieldCount; ++index) {
    const std::string& field = definition.field(index);
    if (facts.lineEndField < 0 && field.find('\n') != std::string::npos) facts.lineEndField = index;
    // Up to a field that took in a line end: past it the fields are no
    // longer the definition's line.
    if (facts.lineEndField < 0 && !field.empty()) {
      const size_t start = startOf(static_cast<size_t>(index));
      const auto separates = [](char byte) { return byte == ',' || byte == ';'; };
      const bool leading = separates(field.front());
      const bool trailing = field.size() > 1 && separates(field.back());
      if ((leading || trailing) && facts.commaField < 0) {
        facts.commaField = index;
        facts.firstSeparator = leading ? field.front() : field.back();
      }
      if (leading) facts.commaOffsets.push_back(start);
      if (trailing) facts.commaOffsets.push_back(start + field.size() - 1);
    }
    const size_t separator = field.find_first_of("\t|");
    if (facts.separatorField < 0 && separator != std::string::npos) {
      facts.separatorField = index;
      facts.separatorOffset = startOf(static_cast<size_t>(index)) + separator;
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
    facts.lostOffset = startOf(1) + numberEnd;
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
  if (facts.commaField >= 0) {
    const std::string& field = definition.field(facts.commaField);
    const size_t count = facts.commaOffsets.size();
    const std::string more =
        count > 1 ? " (and " + std::to_string(count - 1) + " more in this definition)" : "";
    WarningExtent extent{1, {}};
    for (const size_t offset : facts.commaOffsets) {
      extent.fix.push_back({static_cast<int64_t>(offset), static_cast<int64_t>(offset) + 1, ""});
    }
    const std::string separator = "\"" + std::string(1, facts.firstSeparator) + "\"";
    // A semicolon written into the song begins a comment: what follows it
    // on the line is lost to the compiler.
    const std::string written =
        facts.firstSeparator == ';'
            ? " stays in the field and is written into the song with it, where the rest of the "
              "line after it is a comment"
            : " stays in the field and is written into the song with it";
    warnings.add(WarningKind::fieldComma, static_cast<int64_t>(facts.commaOffsets.front()),
                 name + ": field " + DefinitionTable::fieldName(facts.commaField) + " is \"" +
                     visibleText(field) + "\": only a space separates fields, so the " +
                     separator +
                     (field.size() == 1 ? " is a field of its own and the fields after it shift"
                                        : written) +
                     more + "; separate the fields with spaces only",
                 extent);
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

// Where the line of a position begins, for positions that never decrease:
// each byte is looked at once however many definitions a line holds.
class LineTracker {
 public:
  // A song in UTF-8 may begin with its mark, which belongs to no line's text.
  explicit LineTracker(std::string_view text)
      : scanned_(text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0), lineStart_(scanned_) {}

  // The first byte of the line of `position` that is neither a space nor a tab.
  size_t firstWrittenByte(std::string_view text, size_t position) {
    for (; scanned_ < position; ++scanned_) {
      if (text[scanned_] == '\n') {
        lineStart_ = scanned_ + 1;
        firstWritten_ = kNone;
      }
    }
    if (firstWritten_ == kNone) {
      firstWritten_ = lineStart_;
      while (firstWritten_ < position && (text[firstWritten_] == ' ' || text[firstWritten_] == '\t')) {
        ++firstWritten_;
      }
    }
    return firstWritten_;
  }

 private:
  size_t scanned_;
  size_t lineStart_;
  size_t firstWritten_ = kNone;
};

// An "@EK" written straight after other text ("song@EK") or in a "#"
// directive ("#TITLE My @EK song") is turned into ";;;" all the same, and the
// compiler reads the rest of the line as a comment. Gives true when it warned.
bool warnAboutKeywordInText(std::string_view text, size_t at, LineTracker& lines,
                            WarningList& warnings) {
  const size_t first = lines.firstWrittenByte(text, at);
  // Printable text only: a mark or a line's other bytes tell nothing.
  const char before = at > 0 ? text[at - 1] : ' ';
  const bool afterText = before > ' ' && before < 0x7f && before != ';';
  const bool inDirective = first < at && text[first] == '#';
  if (!afterText && !inDirective) return false;
  if (warnings.isInComment(static_cast<int64_t>(at))) return false;
  // The line as the compiler will read it, this "@EK" already turned; only
  // its start is shown, so only its start is read.
  std::string_view line = text.substr(first, 64);
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  warnings.add(WarningKind::keywordInText, static_cast<int64_t>(at),
               std::string("this \"@EK\" stands inside ") +
                   (inDirective ? "a \"#\" directive" : "other text") +
                   " and is turned into \";;;\" all the same: the line reads \"" +
                   visibleText(line) +
                   "\"; keep \"@EK\" out of other text, and write it only where a definition "
                   "begins its line");
  return true;
}

// "@EK1={8": the number text runs up to the next space, over the "{", so the
// definition takes the fields of the next "{" after that space, if any.
void warnAboutBraceInNumber(std::string_view text, size_t at, size_t braceInNumber, size_t brace,
                            int32_t number, WarningList& warnings) {
  const std::string taken =
      brace == kNone ? "and it defines nothing"
                     : "and it takes the fields after the \"{\" at " +
                           warnings.placeText(static_cast<int64_t>(brace));
  const size_t numberStart = at + 3;
  const std::string written = visibleText(text.substr(numberStart, braceInNumber + 1 - numberStart));
  const auto braceInNumberPlace = static_cast<int64_t>(braceInNumber);
  warnings.add(WarningKind::spaceBeforeBrace, braceInNumberPlace,
               "definition " + std::to_string(number) +
                   " has no space before its \"{\": its number "
                   "runs on up to the next space, " +
                   taken + "; write a space before the \"{\", as \"@EK" +
                   written.substr(0, written.size() - 1) + " {\"",
               WarningExtent{1, {{braceInNumberPlace, braceInNumberPlace, " "}}});
}

// Blocks are numbered from 1 ("EK0" opens none), so slot 0 serves no block.
void warnAboutSlotZero(std::string_view numberText, size_t at, WarningList& warnings) {
  const bool unnumbered = leadingIntegerText(numberText).empty();
  warnings.add(WarningKind::unusableDefinition, static_cast<int64_t>(at + 3),
               std::string(unnumbered ? "this definition has no number, so it is stored as "
                                        "definition 0"
                                      : "definition 0 is stored") +
                   ", which no block can use: blocks are numbered from 1; number it from 1 to 127, "
                   "as \"@EK1 = {\"");
}

void warnAboutNumberOutsideTable(std::string_view numberText, size_t at, WarningList& warnings) {
  warnings.add(WarningKind::definitionNumber, static_cast<int64_t>(at),
               "definition number " + visibleText(leadingIntegerText(numberText)) +
                   " is outside 0 to 127; the definition is ignored");
}

// Where each number was last defined, for the warning about a redefinition.
using DefinitionPlaces = std::array<int64_t, DefinitionTable::kSlotCount>;

// The warnings about definition `number` at `at`, just before it is stored
// in `table`: its fields, and whether it replaces an earlier one or stands in
// a comment.
void warnAboutStoredDefinition(const DefinitionTable& table, const EchoDefinition& definition,
                               const FieldFacts& facts, int32_t number, size_t at,
                               DefinitionPlaces& previousPlace, WarningList& warnings) {
  warnAboutFields(definition, facts, number, at, warnings);
  const std::string replaced =
      table.isDefined(number)
          ? "; it replaces the one at " + warnings.placeText(previousPlace[static_cast<size_t>(number)])
          : std::string();
  if (table.isDefined(number)) {
    warnings.add(WarningKind::redefinition, static_cast<int64_t>(at),
                 "definition " + std::to_string(number) + " is defined again" + replaced);
  }
  if (warnings.isInComment(static_cast<int64_t>(at))) {
    warnings.add(WarningKind::inComment, static_cast<int64_t>(at),
                 "definition " + std::to_string(number) +
                     " stands after a \";\" on its line and counts all the same" + replaced +
                     "; delete it if it should not count");
  }
  previousPlace[static_cast<size_t>(number)] = static_cast<int64_t>(at);
}

constexpr std::string_view kKeyword = "@EK";

// One pass over the song's definitions, a keyword at a time. What the pass
// keeps from one definition to the next is here: the searches, each going on
// where the last one ended, and the definition read last, which the next one
// shares when it reads the same fields.
class DefinitionScan {
 public:
  DefinitionScan(std::string_view text, DefinitionTable& table, WarningList* warnings,
                 std::vector<StoredDefinition>* stored)
      : lines_(text), table_(table), warnings_(warnings), stored_(stored) {}

  // Reads the definition whose keyword (already ";;;") stands at `at`.
  void readDefinitionAt(std::string_view text, size_t at) {
    // An "@EK" in a title or other text is no definition the composer meant:
    // what the warnings say of definitions does not apply to it.
    const bool inText = warnings_ != nullptr && warnAboutKeywordInText(text, at, lines_, *warnings_);
    const std::optional<Number> number = readNumber(text, at);
    if (!number) return;
    const size_t brace = braces_.find(text, number->end);
    if (warnings_ && !inText) warnAboutNumber(text, at, *number, brace);
    if (brace == kNone) return;
    store(text, at, number->value, brace);
  }

 private:
  // The number after the keyword, up to the next space.
  struct Number {
    size_t start = 0;
    size_t end = 0;
    int32_t value = 0;
  };

  // Nothing where no space ends the number, or where it is outside the
  // table (which is warned about).
  std::optional<Number> readNumber(std::string_view text, size_t at) {
    const size_t numberStart = at + kKeyword.size();
    if (numberStart >= text.size()) return std::nullopt;
    const size_t numberEnd = spaces_.find(text, numberStart + 1);
    if (numberEnd == kNone) return std::nullopt;
    const std::string_view numberText = text.substr(numberStart, numberEnd - numberStart);
    const int32_t number = leadingInteger(numberText);
    if (number < 0 || number >= DefinitionTable::kSlotCount) {
      if (warnings_) warnAboutNumberOutsideTable(numberText, at, *warnings_);
      return std::nullopt;
    }
    return Number{numberStart, numberEnd, number};
  }

  void warnAboutNumber(std::string_view text, size_t at, const Number& number, size_t brace) {
    const size_t braceInNumber = bracesInNumbers_.find(text, number.start);
    if (braceInNumber < number.end) {
      warnAboutBraceInNumber(text, at, braceInNumber, brace, number.value, *warnings_);
    }
    if (number.value == 0 && brace != kNone && !warnings_->isInComment(static_cast<int64_t>(at))) {
      warnAboutSlotZero(text.substr(number.start, number.end - number.start), at, *warnings_);
    }
  }

  // Stores the fields that start at `brace` as definition `number`.
  void store(std::string_view text, size_t at, int32_t number, size_t brace) {
    // Definitions whose brace search ends at the same "{" read the same
    // fields: nothing after that brace changes between them. They share one
    // definition.
    if (brace != lastBrace_) {
      const FieldViews fields = walkFields(text, brace);
      lastDefinition_ = readFields(fields);
      lastBrace_ = brace;
      if (warnings_) lastFacts_ = readFieldFacts(*lastDefinition_, fields, text);
    }
    if (warnings_) {
      warnAboutStoredDefinition(table_, *lastDefinition_, lastFacts_, number, at, previousPlace_,
                                *warnings_);
    }
    table_.store(number, lastDefinition_);
    if (stored_) stored_->push_back(StoredDefinition{static_cast<int64_t>(at), number, lastDefinition_});
  }

  ForwardFinder spaces_{' '};
  ForwardFinder braces_{'{'};
  ForwardFinder bracesInNumbers_{'{'};  // for warnings only
  LineTracker lines_;                   // for warnings only
  DefinitionTable& table_;
  WarningList* warnings_;
  std::vector<StoredDefinition>* stored_;
  size_t lastBrace_ = kNone;
  std::shared_ptr<const EchoDefinition> lastDefinition_;
  FieldFacts lastFacts_;  // for warnings only
  DefinitionPlaces previousPlace_{};
};

}  // namespace

bool parseDefinitions(std::string& text, DefinitionTable& table, WarningList* warnings,
                      std::vector<StoredDefinition>* stored) {
  DefinitionScan scan(text, table, warnings, stored);
  bool found = false;
  size_t searchFrom = 0;
  // "@EK" cannot overlap itself, and ";;;" cannot form a new one, so each
  // search may go on where the last definition's keyword ended.
  for (size_t at = text.find(kKeyword); at != kNone; at = text.find(kKeyword, searchFrom)) {
    found = true;
    text.replace(at, kKeyword.size(), ";;;");
    if (warnings) warnings->keywordOverwritten(static_cast<int64_t>(at));
    searchFrom = at + kKeyword.size();
    scan.readDefinitionAt(text, at);
  }
  return found;
}

}  // namespace quilvane
