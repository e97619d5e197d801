/*
 * Answers three editor requests from a document's text and its last analysis: hover text, the jump
 * from a block to its definition, and the symbol list. Hover and jump turn the client's position
 * into a byte offset, look up the block or definition there, and turn the byte range found back
 * into the client's encoding. The symbol list needs no position: it gathers definitions and
 * blocks, then sorts them by where they start. The lookups hand out pointers into the document's
 * analysis, so these are good only while that analysis stands unchanged.
 */
#include "language_server/song_navigation.h"

#include <algorithm>

#include "common/leading_integer.h"

namespace quilvane {

namespace {

// Counted in bytes; what is shown may come out a few bytes shorter, so as not to split a
// character.
constexpr size_t kLongestHoverExpansion = 8192;
// This number and the next are the protocol's own SymbolKind values for Constant and Event, sent
// to the client as they are.
constexpr int kConstantSymbol = 14;
constexpr int kEventSymbol = 24;

// The end of the number text that follows "EK" or "@EK" at `from`: up to
// the first space, tab or line end.
int64_t numberTextEnd(const std::string& text, int64_t from) {
  // The bytes are not checked to be digits, and a `from` at or past the text's end comes back
  // unchanged. For "EK12 c" and `from` 2 the result is 4.
  int64_t at = from;
  while (at < static_cast<int64_t>(text.size()) && text[static_cast<size_t>(at)] != ' ' &&
         text[static_cast<size_t>(at)] != '\t' && text[static_cast<size_t>(at)] != '\n' &&
         text[static_cast<size_t>(at)] != '\r') {
    ++at;
  }
  return at;
}

// The end of the line's characters where `offset` stands.
int64_t lineEndAt(const TextDocument& document, int64_t offset) {
  return document.lineContentEnd(document.lineOf(offset));
}

// The definition blocks of number `number` use: the last that filled its
// slot. Null where none did.
const StoredDefinition* definitionUsed(const SongExpansion& analysis, int64_t number) {
  // The loop runs on after a match, so that a later definition of the same number replaces an
  // earlier one.
  const StoredDefinition* used = nullptr;
  for (const StoredDefinition& definition : analysis.definitions) {
    if (definition.number == number) used = &definition;
  }
  return used;
}

// The block that holds `offset` and stands in the song, or null.
const BlockInResult* blockAt(const SongExpansion& analysis, int64_t offset) {
  for (const BlockInResult& block : analysis.blocks) {
    // A negative `end` marks a block that does not stand in the song. The range is half open:
    // opening 10 and end 30 hold the offsets 10 to 29.
    if (block.end >= 0 && block.opening <= offset && offset < block.end) return &block;
  }
  return nullptr;
}

// The definition whose line holds `offset` from its "@EK" on, or null.
const StoredDefinition* definitionOnLine(const OpenDocument& document, int64_t offset) {
  const std::vector<StoredDefinition>& definitions = document.lastAnalysis().definitions;
  // The search needs the definitions in rising order of `keyword`. It finds the first that starts
  // after `offset`, so the one before it is the nearest candidate: with keywords at 0 and 40,
  // offset 25 leads to the one at 0.
  const auto after = std::upper_bound(
      definitions.begin(), definitions.end(), offset,
      [](int64_t at, const StoredDefinition& definition) { return at < definition.keyword; });
  // Covers an empty list and an offset ahead of the first definition, where `after - 1` would
  // leave the vector.
  if (after == definitions.begin()) return nullptr;
  const StoredDefinition& definition = *(after - 1);
  // The candidate may stand many lines above `offset`. The line end itself still counts, for a
  // cursor behind the last character.
  if (offset > lineEndAt(document.document, definition.keyword)) return nullptr;
  return &definition;
}

// `text` as Markdown inline code, whatever backquotes it holds.
std::string inlineCode(std::string_view text, bool markdown) {
  if (!markdown) return "\"" + std::string(text) + "\"";
  // Markdown closes inline code at a run of backquotes as long as the fence, so the fence is one
  // longer than the longest run inside: a text with two in a row gets three.
  size_t longest = 0;
  for (size_t at = 0, run = 0; at < text.size(); ++at) {
    run = text[at] == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  // A backquote at either edge would join the fence; Markdown drops the one space of padding from
  // each side again.
  const bool padded = !text.empty() && (text.front() == '`' || text.back() == '`');
  return fence + (padded ? " " : "") + std::string(text) + (padded ? " " : "") + fence;
}

// `text` as a fenced block of MML, cut after kLongestHoverExpansion bytes
// (never inside a character).
std::string mmlBlock(std::string_view text, bool markdown) {
  std::string shown(text.substr(0, kLongestHoverExpansion));
  if (shown.size() < text.size()) {
    // `text[shown.size()]` is the first byte left out. While it is a UTF-8 continuation byte the
    // cut splits a character: if a three-byte character starts at 8191, one byte is dropped and
    // 8191 remain.
    while (!shown.empty() && (static_cast<unsigned char>(text[shown.size()]) & 0xC0) == 0x80) {
      shown.pop_back();
    }
  }
  std::string block;
  if (markdown) {
    size_t longest = 0;
    for (size_t at = 0, run = 0; at < shown.size(); ++at) {
      run = shown[at] == '`' ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    // A fenced block needs at least three backquotes, and more than any run in the MML, or it
    // would end early.
    const std::string fence(std::max<size_t>(3, longest + 1), '`');
    block = fence + "mml\n" + shown + "\n" + fence + "\n";
  } else {
    block = "    " + shown + "\n";
  }
  if (shown.size() < text.size()) {
    block += "(the first " + std::to_string(shown.size()) + " of " + std::to_string(text.size()) +
             " bytes)\n";
  }
  return block;
}

std::string strong(const std::string& text, bool markdown) {
  return markdown ? "**" + text + "**" : text;
}

std::string definitionLine(const OpenDocument& document, const StoredDefinition& definition) {
  const int64_t end = lineEndAt(document.document, definition.keyword);
  return document.document.text().substr(static_cast<size_t>(definition.keyword),
                                         static_cast<size_t>(end - definition.keyword));
}

std::string lineNumberText(const OpenDocument& document, int64_t offset) {
  return std::to_string(document.document.lineOf(offset) + 1);
}

std::string echoModeText(const std::string& field) {
  // An empty field counts as style 1, and so does any number other than 2 and 3.
  const int32_t mode = field.empty() ? 1 : leadingInteger(field);
  if (mode == 2) return "style 2: each echo split into two notes of half its length";
  if (mode == 3) return "style 3: the note itself, an octave lower";
  return "style 1: a short echo of the note before";
}

std::string blockHover(const OpenDocument& document, const BlockInResult& block, bool markdown) {
  std::string text = strong("EK" + std::to_string(block.definitionNumber), markdown) + ": echo block";
  // More than one byte in `channels` makes the plural: "AB" gives "on channels AB".
  if (!block.channels.empty()) text += " on channel" + std::string(block.channels.size() > 1 ? "s " : " ") + block.channels;
  text += "\n\n";
  if (const StoredDefinition* definition = definitionUsed(document.lastAnalysis(), block.definitionNumber)) {
    text += "Uses the definition on line " + lineNumberText(document, definition->keyword) + ": " +
            inlineCode(definitionLine(document, *definition), markdown) + "\n\n";
  } else {
    text += "No definition fills number " + std::to_string(block.definitionNumber) +
            ": the block expands with empty fields.\n\n";
  }
  text += "Expands to:\n" + mmlBlock(blockExpansion(document.document, block.opening), markdown);
  if (!block.restore.empty()) {
    text += "\nWith --restore, followed by " + inlineCode(block.restore, markdown) + ".\n";
  }
  return text;
}

std::string definitionHover(const OpenDocument& document, const StoredDefinition& definition,
                            bool markdown) {
  std::string text = strong("@EK" + std::to_string(definition.number), markdown) +
                     ": echo definition " + std::to_string(definition.number) + "\n\n";
  for (int index = 0; index < EchoDefinition::kFieldCount; ++index) {
    const std::string& field = definition.fields->field(index);
    text += std::string(markdown ? "- " : "") + DefinitionTable::fieldName(index) + ": " +
            (field.empty() ? std::string("(empty)") : inlineCode(field, markdown));
    // Field 6 holds the echo style. Its meaning is added for an empty field too, since that stands
    // for style 1.
    if (index == 6) text += " — " + echoModeText(field);
    text += "\n";
  }
  const StoredDefinition* used = definitionUsed(document.lastAnalysis(), definition.number);
  // `used` is not null here, because `definition` is itself in the list searched. Both point into
  // that same list, so different addresses mean that a later definition has the number.
  if (used != &definition) {
    text += "\nRedefined on line " + lineNumberText(document, used->keyword) +
            ": blocks use that definition.\n";
  }
  return text;
}

Json markup(std::string text, bool markdown) {
  return {{"kind", markdown ? "markdown" : "plaintext"}, {"value", std::move(text)}};
}

}  // namespace

Json hoverAt(const OpenDocument& document, DocumentPosition position, const ClientFeatures& client) {
  const TextDocument& text = document.document;
  const int64_t offset = text.offsetOf(position, client.encoding);
  // Blocks are tried first, so a block wins where its range also covers a definition's line.
  if (const BlockInResult* block = blockAt(document.lastAnalysis(), offset)) {
    return {{"contents", markup(blockHover(document, *block, client.markdown), client.markdown)},
            {"range", byteRangeJson(text, block->opening, block->end, client.encoding)}};
  }
  if (const StoredDefinition* definition = definitionOnLine(document, offset)) {
    return {{"contents", markup(definitionHover(document, *definition, client.markdown), client.markdown)},
            {"range", byteRangeJson(text, definition->keyword, lineEndAt(text, definition->keyword),
                                    client.encoding)}};
  }
  return nullptr;
}

Json definitionAt(const std::string& uri, const OpenDocument& document, DocumentPosition position,
                  const ClientFeatures& client) {
  const TextDocument& text = document.document;
  const int64_t offset = text.offsetOf(position, client.encoding);
  const BlockInResult* block = blockAt(document.lastAnalysis(), offset);
  // The 2 steps over "EK". An offset equal to the number's end is accepted, for a cursor just
  // behind the last digit: with "EK12 " opening at 10, offsets 10 to 14 lead to the definition and
  // the rest of the block gives null.
  if (block == nullptr || offset > numberTextEnd(text.text(), block->opening + 2)) return nullptr;
  const StoredDefinition* definition = definitionUsed(document.lastAnalysis(), block->definitionNumber);
  if (definition == nullptr) return nullptr;
  return {{"uri", uri},
          {"range", byteRangeJson(text, definition->keyword,
                                  numberTextEnd(text.text(), definition->keyword + 3),
                                  client.encoding)}};
}

Json documentSymbols(const std::string& uri, const OpenDocument& document,
                     const ClientFeatures& client) {
  // Byte offsets into the text: `start` to `end` is the whole symbol, `start` to `nameEnd` only
  // its name. They become positions once the list is sorted.
  struct Symbol {
    int64_t start;
    int64_t nameEnd;
    int64_t end;
    std::string name;
    std::string detail;
    int kind;
  };
  std::vector<Symbol> symbols;
  const TextDocument& text = document.document;
  for (const StoredDefinition& definition : document.lastAnalysis().definitions) {
    const int64_t lineEnd = lineEndAt(text, definition.keyword);
    std::string detail;
    // An empty field keeps its separating space, so a gap in the middle stays visible, while
    // spaces at the end are stripped: "3", "" and "" first give "3" with two spaces, then "3".
    for (int index = 0; index < EchoDefinition::kFieldCount; ++index) {
      if (index > 0) detail += " ";
      detail += definition.fields->field(index);
    }
    while (!detail.empty() && detail.back() == ' ') detail.pop_back();
    symbols.push_back({definition.keyword,
                       std::min(numberTextEnd(text.text(), definition.keyword + 3), lineEnd), lineEnd,
                       "@EK" + std::to_string(definition.number), detail, kConstantSymbol});
  }
  for (const BlockInResult& block : document.lastAnalysis().blocks) {
    if (block.end < 0) continue;
    // The number text runs to the next space or line end, which may lie past the closing. The
    // smaller end keeps the name inside the block, as the protocol wants a selectionRange inside
    // its range.
    symbols.push_back({block.opening, std::min(numberTextEnd(text.text(), block.opening + 2), block.end),
                       block.end, "EK" + std::to_string(block.definitionNumber),
                       block.channels.empty() ? std::string() : "channel " + block.channels,
                       kEventSymbol});
  }
  // Definitions and blocks were added as two separate runs; sorting by start merges them into the
  // song's order.
  std::stable_sort(symbols.begin(), symbols.end(),
                   [](const Symbol& a, const Symbol& b) { return a.start < b.start; });
  // Made an array from the start, so that a document without symbols answers with an empty list
  // and not null.
  Json result = Json::array();
  for (const Symbol& symbol : symbols) {
    const Json range = byteRangeJson(text, symbol.start, symbol.end, client.encoding);
    if (client.hierarchicalSymbols) {
      Json entry = {{"name", symbol.name},
                    {"kind", symbol.kind},
                    {"range", range},
                    {"selectionRange", byteRangeJson(text, symbol.start, symbol.nameEnd, client.encoding)}};
      // Only the hierarchical form carries the detail, and an empty one is left out.
      if (!symbol.detail.empty()) entry["detail"] = symbol.detail;
      result.push_back(std::move(entry));
    } else {
      result.push_back({{"name", symbol.name},
                        {"kind", symbol.kind},
                        {"location", {{"uri", uri}, {"range", range}}}});
    }
  }
  return result;
}

}  // namespace quilvane
