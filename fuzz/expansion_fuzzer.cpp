// Feeds arbitrary bytes to the whole-song expansion and holds it to the
// reference model: any crash, hang, sanitizer report or difference in the
// result stops the fuzzer with the input that caused it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analysis/song_expansion.h"
#include "reference/reference_model.h"

namespace {

[[noreturn]] void mismatch(const char* what, const std::string& input) {
  std::fprintf(stderr, "expansion differs from the reference model in %s for a %zu-byte song\n",
               what, input.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string song(reinterpret_cast<const char*>(data), size);
  const quilvane::Result<quilvane::SongExpansion> product = quilvane::expandSong(song);
  const quilvane::reference::ReferenceResult model = quilvane::reference::expandSongReference(song);
  if (static_cast<bool>(product) != model.succeeded) mismatch("success", song);
  if (!product) return 0;
  if (product->foundDefinition != model.foundDefinition) mismatch("finding a definition", song);
  if (product->text != model.text) mismatch("the text", song);

  // A block's notes expanded a few bytes at a time, as a long block's are,
  // give the same text; the input picks the stretch length.
  quilvane::ExpansionSettings stretched;
  stretched.notesStretchLength = 1 + static_cast<int64_t>(size % 7);
  if (quilvane::expandSong(song, stretched)->text.view() != product->text.view()) {
    mismatch("the text when blocks are expanded by stretches", song);
  }

  // The text handed over while the song is expanded, then the rest the
  // expansion keeps, is the same text; warnings read back before each
  // block, so they are collected here, and every block may hand over.
  struct Recorder final : quilvane::FinalTextSink {
    std::string handed;
    void take(std::string_view piece) override { handed.append(piece); }
  } recorder;
  quilvane::ExpansionSettings handing;
  handing.finalTextSink = &recorder;
  handing.handOverLength = 1;
  handing.collectWarnings = size % 2 == 0;
  const quilvane::Result<quilvane::SongExpansion> handed = quilvane::expandSong(song, handing);
  if (!handed || static_cast<int64_t>(recorder.handed.size()) != handed->textHandedOver ||
      recorder.handed + handed->text.toString() != product->text.view()) {
    mismatch("the text handed over while it is expanded", song);
  }

  // Warnings are only told, never acted on: the text stays the same.
  quilvane::ExpansionSettings settings;
  settings.collectWarnings = true;
  const quilvane::Result<quilvane::SongExpansion> warned = quilvane::expandSong(song, settings);
  if (warned->text.view() != product->text.view()) mismatch("the text when warnings are collected", song);
  for (const quilvane::Warning& warning : warned->warnings) {
    if (warning.fileOffset < 0 || warning.fileOffset > static_cast<int64_t>(size) ||
        warning.line < 1 || warning.column < 1 || warning.message().empty()) {
      mismatch("a warning's place", song);
    }
  }

  // --restore only adds after renderings: the text is never shorter, and no
  // after-block warning is given.
  settings.restore = true;
  const quilvane::Result<quilvane::SongExpansion> restored = quilvane::expandSong(song, settings);
  if (!restored || restored->text.size() < product->text.size()) {
    mismatch("the text with --restore", song);
  }
  for (const quilvane::Warning& warning : restored->warnings) {
    if (warning.kind == quilvane::WarningKind::octave ||
        warning.kind == quilvane::WarningKind::volumeAfterBlock) {
      mismatch("the warnings with --restore", song);
    }
  }
  return 0;
}
