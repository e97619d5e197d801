/*
 * Reads the client's capabilities into a ClientFeatures and builds JSON the server sends back: the
 * `initialize` answer, positions, ranges and workspace edits. Lookups in the capabilities go
 * through one helper that gives null for a missing step, so a sparse or odd capabilities object
 * needs no checks of its own. The range builders stack up: byte offsets become positions in the
 * client's encoding, positions become a Range, and ranges become the TextEdits of a workspace
 * edit.
 */
#include "language_server/protocol_types.h"

namespace quilvane {

namespace {

// The value at `path` under `root`, or null where any step is missing.
const Json& member(const Json& root, std::initializer_list<const char*> path) {
  // Static because the function returns a reference, which must outlive the call; null then fails
  // the callers' is_array() and `== true` tests.
  static const Json missing;
  const Json* at = &root;
  for (const char* key : path) {
    if (!at->is_object()) return missing;
    const auto found = at->find(key);
    if (found == at->end()) return missing;
    at = &*found;
  }
  return *at;
}

}  // namespace

ClientFeatures readClientFeatures(const Json& capabilities) {
  ClientFeatures features;
  const Json& encodings = member(capabilities, {"general", "positionEncodings"});
  if (encodings.is_array()) {
    for (const Json& encoding : encodings) {
      // The order of the list does not count: ["utf-16", "utf-8"] still gives UTF-8.
      if (encoding == "utf-8") features.encoding = PositionEncoding::utf8;
    }
  }
  const Json& formats = member(capabilities, {"textDocument", "hover", "contentFormat"});
  if (formats.is_array()) {
    // A list that is there must name "markdown": ["plaintext"] or an empty list turns it off,
    // while a missing list keeps the default of true.
    features.markdown = false;
    for (const Json& format : formats) {
      if (format == "markdown") features.markdown = true;
    }
  }
  // A missing or non-boolean value compares unequal to true, so the struct's default of true does
  // not survive this line.
  features.hierarchicalSymbols =
      member(capabilities, {"textDocument", "documentSymbol", "hierarchicalDocumentSymbolSupport"}) ==
      true;
  features.versionedEdits =
      member(capabilities, {"workspace", "workspaceEdit", "documentChanges"}) == true;
  return features;
}

const char* encodingName(PositionEncoding encoding) {
  return encoding == PositionEncoding::utf8 ? "utf-8" : "utf-16";
}

Json initializeResult(PositionEncoding encoding, std::string_view version) {
  // The trigger characters fit completionAt: "K" completes an "EK", "{" opens a definition's
  // fields and a space starts the next field.
  Json capabilities = {
      {"positionEncoding", encodingName(encoding)},
      // Open and close, changes as edits (2: incremental), saves without text.
      {"textDocumentSync",
       {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
      {"codeActionProvider",
       {{"codeActionKinds", {"quickfix", "source.fixAll", "source.quilvane.restore"}}}},
      {"hoverProvider", true},
      {"definitionProvider", true},
      {"documentSymbolProvider", true},
      {"completionProvider", {{"triggerCharacters", {"K", "{", " "}}}},
  };
  return {{"capabilities", std::move(capabilities)},
          {"serverInfo", {{"name", "quilvane"}, {"version", version}}}};
}

Json positionJson(DocumentPosition position) {
  return {{"line", position.line}, {"character", position.character}};
}

Json rangeJson(DocumentPosition start, DocumentPosition end) {
  return {{"start", positionJson(start)}, {"end", positionJson(end)}};
}

Json byteRangeJson(const TextDocument& document, int64_t start, int64_t end,
                   PositionEncoding encoding) {
  return rangeJson(document.positionOf(start, encoding), document.positionOf(end, encoding));
}

Json workspaceEdit(const std::string& uri, const Json& version, const TextDocument& document,
                   const std::vector<TextReplacement>& edits, const ClientFeatures& client) {
  // Made an array outright, so that no edits give [] rather than null.
  Json textEdits = Json::array();
  PositionFinder starts(document, client.encoding);
  PositionFinder ends(document, client.encoding);
  for (const TextReplacement& edit : edits) {
    textEdits.push_back(
        {{"range", rangeJson(starts.positionOf(edit.start), ends.positionOf(edit.end))},
         {"newText", edit.text}});
  }
  if (client.versionedEdits) {
    // The extra pair of braces makes "documentChanges" an array, here of one document's edits.
    return {{"documentChanges",
             {{{"textDocument", {{"uri", uri}, {"version", version}}},
               {"edits", std::move(textEdits)}}}}};
  }
  return {{"changes", {{uri, std::move(textEdits)}}}};
}

}  // namespace quilvane
