#include "language_server/document_store.h"

#include <utility>

namespace quilvane {

OpenDocument& DocumentStore::open(const std::string& uri, std::string text, Json version) {
  OpenDocument& document = documents_[uri];
  document.document.setText(std::move(text));
  document.version = std::move(version);
  document.analysis = SongExpansion();
  document.restoreEdits.reset();
  return document;
}

const SongExpansion& OpenDocument::lastAnalysis() const {
  static const SongExpansion kRefused;
  return analysis ? analysis.value() : kRefused;
}

OpenDocument* DocumentStore::find(const std::string& uri) {
  const auto found = documents_.find(uri);
  return found == documents_.end() ? nullptr : &found->second;
}

bool DocumentStore::close(const std::string& uri) { return documents_.erase(uri) > 0; }

bool readPosition(const Json& value, DocumentPosition& position) {
  if (!value.is_object()) return false;
  const auto line = value.find("line");
  const auto character = value.find("character");
  if (line == value.end() || character == value.end()) return false;
  // Whole numbers from 0; a negative one, or a fraction, is no position.
  const auto wholeNumber = [](const Json& value, int64_t& number) {
    if (value.is_number_unsigned()) {
      // Beyond any text: clamped by offsetOf all the same.
      number = static_cast<int64_t>(std::min<uint64_t>(value.get<uint64_t>(), INT64_MAX / 2));
      return true;
    }
    if (value.is_number_integer() && value.get<int64_t>() >= 0) {
      number = std::min<int64_t>(value.get<int64_t>(), INT64_MAX / 2);
      return true;
    }
    return false;
  };
  return wholeNumber(*line, position.line) && wholeNumber(*character, position.character);
}

std::string applyContentChanges(TextDocument& document, const Json& changes,
                                PositionEncoding encoding) {
  if (!changes.is_array()) return "contentChanges is no list";
  for (const Json& change : changes) {
    if (!change.is_object()) return "a content change is no object";
    const auto text = change.find("text");
    if (text == change.end() || !text->is_string()) return "a content change has no text";
    const auto range = change.find("range");
    if (range == change.end() || range->is_null()) {
      document.setText(text->get<std::string>());
      continue;
    }
    DocumentPosition start;
    DocumentPosition end;
    if (!range->is_object() || !readPosition(range->value("start", Json()), start) ||
        !readPosition(range->value("end", Json()), end)) {
      return "a content change's range is no range";
    }
    int64_t from = document.offsetOf(start, encoding);
    int64_t to = document.offsetOf(end, encoding);
    if (from > to) std::swap(from, to);
    document.replace(from, to, text->get_ref<const std::string&>());
  }
  return {};
}

namespace {

// Takes the expanded text as it becomes final, and keeps none of it.
class DroppedText final : public FinalTextSink {
 public:
  void take(std::string_view) override {}
};

}  // namespace

Result<SongExpansion> analyzeDocument(const TextDocument& document, const WarningSettings& settings) {
  ExpansionSettings expansionSettings;
  expansionSettings.silencedWarnings = settings.disabled;
  // The features read the compact warnings, as they are published on every
  // change; a fix is made only for the code actions asked for.
  expansionSettings.listDiagnostics = false;
  // A block's expansion is made only for the hover that shows it
  // (blockExpansion): on every change, it would copy the whole expanded
  // text into the record.
  expansionSettings.blockExpansions = ExpansionSettings::BlockExpansions::none;
  // The features read the record and the warnings; the expanded text, as
  // long as the song or longer, is not kept, and is dropped as it is made
  // so that it never takes room of its whole length.
  DroppedText dropped;
  expansionSettings.finalTextSink = &dropped;
  Result<SongExpansion> analysis = analyzeSong(document.text(), expansionSettings);
  if (analysis) analysis->text = ByteText();
  return analysis;
}

std::string blockExpansion(const TextDocument& document, int64_t opening) {
  ExpansionSettings settings;
  settings.recordSong = true;
  settings.blockExpansions = ExpansionSettings::BlockExpansions::oneBlock;
  settings.expandedBlockOpening = opening;
  DroppedText dropped;
  settings.finalTextSink = &dropped;
  const Result<SongExpansion> analysis = expandSong(document.text(), settings);
  if (!analysis) return {};
  for (const BlockInResult& block : analysis->blocks) {
    if (block.opening == opening) return block.expansion;
  }
  return {};
}

}  // namespace quilvane
