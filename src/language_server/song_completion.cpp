/*
 * Builds the completion list from the text between the start of the line and the cursor, together
 * with the definitions of the document's last analysis. An "EK" with optional digits is tried
 * first and answers with definition numbers; failing that, the cursor must stand in the open
 * braces of a definition, and the values other definitions hold in the same field are offered.
 * Both ways replace just what was typed before the cursor, and other places give an empty list.
 */
#include "language_server/song_completion.h"

#include <map>
#include <set>

namespace quilvane {

namespace {

constexpr int kValueItem = 12;     // CompletionItemKind.Value
constexpr int kConstantItem = 21;  // CompletionItemKind.Constant
// Compared with `field`, which counts from 0, so this is the seventh field.
constexpr int kEchoModeField = 6;

// The filter text equals the inserted text, which is what the client compares with the bytes
// already in `range`.
Json item(const std::string& label, int kind, const std::string& detail, const Json& range,
          const std::string& newText) {
  Json entry = {{"label", label},
                {"kind", kind},
                {"filterText", newText},
                {"textEdit", {{"range", range}, {"newText", newText}}}};
  if (!detail.empty()) entry["detail"] = detail;
  return entry;
}

std::string definitionLine(const TextDocument& text, int64_t keyword) {
  const int64_t end = text.lineContentEnd(text.lineOf(keyword));
  return text.text().substr(static_cast<size_t>(keyword), static_cast<size_t>(end - keyword));
}

}  // namespace

Json completionAt(const OpenDocument& document, DocumentPosition position,
                  const ClientFeatures& client) {
  Json items = Json::array();
  const TextDocument& text = document.document;
  const int64_t cursor = text.offsetOf(position, client.encoding);
  const int64_t lineStart = text.lineStart(text.lineOf(cursor));
  const std::string_view before =
      std::string_view(text.text()).substr(static_cast<size_t>(lineStart),
                                           static_cast<size_t>(cursor - lineStart));
  const std::vector<StoredDefinition>& definitions = document.lastAnalysis().definitions;

  // "EK" and digits just before the cursor.
  size_t digits = before.size();
  while (digits > 0 && before[digits - 1] >= '0' && before[digits - 1] <= '9') --digits;
  // In "c4 EK12" the digits start at 5, "EK" stands at 3 and a space precedes it, so the replaced
  // range is 3 to 7. In "@EK1" the "@" rules it out. The test for 2 comes first because nothing
  // precedes an "EK" at the line's start.
  const bool afterOpening = digits >= 2 && before.substr(digits - 2, 2) == "EK" &&
                            (digits == 2 || before[digits - 3] != '@');
  if (afterOpening) {
    const int64_t start = lineStart + static_cast<int64_t>(digits) - 2;
    const Json range = byteRangeJson(text, start, cursor, client.encoding);
    // The last definition of each number is the one blocks use.
    std::map<int32_t, const StoredDefinition*> used;
    // Later definitions overwrite earlier ones of the same number, and the map also puts the items
    // in ascending order.
    for (const StoredDefinition& definition : definitions) {
      if (definition.number >= 1) used[definition.number] = &definition;
    }
    for (const auto& [number, definition] : used) {
      const std::string opening = "EK" + std::to_string(number);
      items.push_back(item(opening, kConstantItem, definitionLine(text, definition->keyword), range,
                           opening));
    }
    return {{"isIncomplete", false}, {"items", std::move(items)}};
  }

  // Inside the braces of a definition on this line.
  const size_t keyword = before.rfind("@EK");
  // The last "@EK" before the cursor counts, so an earlier definition closed on the same line does
  // not interfere.
  if (keyword == std::string_view::npos) return {{"isIncomplete", false}, {"items", std::move(items)}};
  const size_t brace = before.find('{', keyword);
  if (brace == std::string_view::npos || before.find('}', brace) != std::string_view::npos) {
    return {{"isIncomplete", false}, {"items", std::move(items)}};
  }
  int field = 0;
  size_t fieldStart = brace + 1;
  while (fieldStart < before.size() && before[fieldStart] == ' ') ++fieldStart;
  // A run of spaces ends one field. In "@EK1 = { 8 1" the first field starts at 9, the space at 10
  // raises `field` to 1 and `fieldStart` becomes 11, so the "1" is replaced. One more space would
  // make it field 2 with an empty range. `at` stops one short of `next` because the loop adds one.
  for (size_t at = fieldStart; at < before.size(); ++at) {
    if (before[at] != ' ') continue;
    size_t next = at;
    while (next < before.size() && before[next] == ' ') ++next;
    ++field;
    fieldStart = next;
    at = next - 1;
  }
  // Past the last field there is nothing to offer, and `field` must be in range for the lookups
  // below.
  if (field >= EchoDefinition::kFieldCount) return {{"isIncomplete", false}, {"items", std::move(items)}};
  const int64_t start = lineStart + static_cast<int64_t>(fieldStart);
  const Json range = byteRangeJson(text, start, cursor, client.encoding);
  // Filled with the styles before the definitions are read, so a definition whose echomode is "1"
  // does not list it twice.
  std::set<std::string> offered;
  if (field == kEchoModeField) {
    const char* styles[][2] = {{"1", "style 1: a short echo of the note before"},
                               {"2", "style 2: each echo split into two notes of half its length"},
                               {"3", "style 3: the note itself, an octave lower"}};
    for (const auto& style : styles) {
      offered.insert(style[0]);
      items.push_back(item(style[0], kValueItem, style[1], range, style[0]));
    }
  }
  const int64_t here = lineStart + static_cast<int64_t>(keyword);
  for (const StoredDefinition& definition : definitions) {
    // The definition being typed would otherwise suggest its own value.
    if (definition.keyword == here) continue;
    const std::string& value = definition.fields->field(field);
    // A value with a line end would break the line it is inserted in. The insert comes last, so it
    // records just the values that pass the other tests.
    if (value.empty() || value.find_first_of("\r\n") != std::string::npos ||
        !offered.insert(value).second) {
      continue;
    }
    // Repeats were dropped above, so the detail names the first definition that gave this value.
    items.push_back(item(value, kValueItem,
                         std::string(DefinitionTable::fieldName(field)) + " of @EK" +
                             std::to_string(definition.number),
                         range, value));
  }
  return {{"isIncomplete", false}, {"items", std::move(items)}};
}

}  // namespace quilvane
