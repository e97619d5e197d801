#ifndef QUILVANE_ANALYSIS_SONG_EXPANSION_H
#define QUILVANE_ANALYSIS_SONG_EXPANSION_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/warnings.h"
#include "definitions/definition_parser.h"
#include "expansion/block_loop.h"
#include "expansion/byte_text.h"
#include "expansion/song_trailer.h"
#include "expansion/source_buffer.h"
#include "expansion/stretched_block.h"

namespace quilvane {

// One echo block of the song as the expansion left it.
struct BlockInResult {
  int64_t opening = 0;  // the file offset of its "E"
  // The file offset of the byte after its closing; -1 where an expansion
  // wrote part of the block (it opened in an earlier block's rendering).
  int64_t end = -1;
  int32_t definitionNumber = 0;  // the leading integer of its number text
  // The channel letters that begin its line ("A", "ABC"), as the music model
  // reads them; empty on a line that names no channel.
  std::string channels;
  // What the block became: the timbre written before the rendering, if any,
  // and the rendering, without what --restore adds after it; only where the
  // settings' blockExpansions asks for it.
  std::string expansion;
  // What --restore writes right after the rendering (octave steps, main
  // volume, main timbre), where the notes that follow need it; empty where
  // nothing is needed, and for a block whose rendering a later block
  // replaced in part.
  std::string restore;
};

// A place in the song as an editor names it.
struct TextPosition {
  int32_t line = 1;    // from 1
  int32_t column = 1;  // from 1, counting bytes
  bool operator==(const TextPosition&) const = default;
};

// One warning as analyzeSong records it for a front end: the bytes it
// covers (from `start` up to `end`, file offsets, `end` excluded), where
// they stand, and its fix, the edits that make the song say what the
// message says to write (none where it has no certain fix). The edits of a
// fix never overlap; applyTextReplacements makes them.
struct SongDiagnostic {
  WarningKind kind = WarningKind::unfinishedBlock;
  std::string message;
  int64_t start = 0;
  int64_t end = 0;
  TextPosition startPosition;
  TextPosition endPosition;  // of the byte just past the range
  std::vector<TextReplacement> fix;
};

// What expanding one song gave.
struct SongExpansion {
  bool foundDefinition = false;  // false: the text held no "@EK", and nothing changed
  ByteText text;                 // the expanded text, without the trailer
  PlacedWarnings warnings;  // in file order; only when asked for
  int64_t expandedBlocks = 0;
  // Where the file's own bytes stand in `text`; only when asked for. Bytes
  // outside these stretches were written by an expansion. Inside them the
  // bytes equal the file's, except that each definition's "@EK" reads ";;;".
  std::vector<SourceBuffer::FileStretch> fileStretches;
  // The length of the expanded text's start that was given to the
  // settings' sink while the song was expanded; `text` is then the rest
  // only, what the sink never had.
  int64_t textHandedOver = 0;
  // The record of the song, only when asked for: each definition that
  // changed a slot, in file order, and each expanded block, in the order of
  // the expansion (file order, but for a block that opens in the "EK" just
  // before an earlier block, which comes after it).
  std::vector<StoredDefinition> definitions;
  std::vector<BlockInResult> blocks;
  // Every warning with its range and fix, in file order; from analyzeSong only.
  std::vector<SongDiagnostic> diagnostics;
  // The song's text as it was read, only when asked for (keepSongText).
  std::string songText;
};

struct ExpansionSettings {
  // Lower than the real limit only in tests that need to reach it.
  int64_t maximumTextLength = SourceBuffer::kMaximumTextLength;
  // Warnings cost a little time; they are collected only when asked for.
  bool collectWarnings = false;
  // The map of the file's own bytes in the result, for showing what changed.
  bool mapFileBytes = false;
  // A block's notes longer than this are expanded a stretch of about this
  // many bytes at a time; lower only in tests.
  int64_t notesStretchLength = kNotesStretchLength;
  // After each block, write what brings its channel back to where the
  // block's main notes leave it (octave steps, main volume, main timbre),
  // where the notes that follow need it; the warnings about those notes are
  // then not given.
  bool restore = false;
  // The record of the song's definitions and blocks (`definitions`, `blocks`).
  bool recordSong = false;
  // With recordSong: the blocks whose `expansion` is written. A front end
  // that records the song on every edit, but shows one block's expansion at
  // a time, asks for none and then for the one it shows: it spares a copy
  // of the whole expanded text, which may be several times the song.
  enum class BlockExpansions {
    every,
    none,
    oneBlock,  // only the block that opens at `expandedBlockOpening`
  };
  BlockExpansions blockExpansions = BlockExpansions::every;
  int64_t expandedBlockOpening = -1;  // a file offset, for oneBlock
  // analyzeSong: every warning also in `diagnostics`, with its message,
  // range and fix copied out. A front end that reads `warnings` instead
  // (each with its range, and its fix made on demand) turns it off and
  // spares a copy of every message, much on a song of many warnings.
  bool listDiagnostics = true;
  // Kinds of warning that are not collected.
  std::vector<WarningKind> silencedWarnings = {};
  // The song's text as it was read (`songText`), where warnings are
  // collected, for a printer that shows the lines and places of their
  // ranges and fixes: the expansion holds the text to its end anyway, so
  // keeping it takes no copy and no more memory at any moment.
  bool keepSongText = false;
  // When set (and neither the map of the file's bytes nor --restore is
  // asked for), takes the start of the expanded text while the rest is
  // expanded, as expandEchoBlocks hands it (`handOverLength` lower only in
  // tests). The expansion's text then holds only the rest.
  FinalTextSink* finalTextSink = nullptr;
  int64_t handOverLength = kHandOverLength;
};

// True when `fileText` begins with a UTF-16 byte-order mark (FF FE or FE FF),
// as an editor's "Unicode" writes it: every other byte of such a song is 0,
// so neither definitions nor blocks could be found, and the song is refused.
// UTF-8, with or without its mark (EF BB BF), is read as any bytes are.
bool startsWithUtf16Mark(std::string_view fileText);

// True when `fileText` holds "@EK", the keyword of a definition: exactly the
// songs whose expansion finds a definition (`foundDefinition`), told before
// expanding.
bool holdsDefinitionKeyword(std::string_view fileText);

// Expands a whole song: turns its definitions into comments and its echo
// blocks into their renderings. A text without "@EK" comes back unchanged
// with `foundDefinition` false, its blocks unexpanded. Fails on a song in
// UTF-16, on a text of 2^31 bytes or more, or one whose expansion would
// reach that size, the failure's reason the sentence. Warnings never change
// the text.
Result<SongExpansion> expandSong(std::string fileText, const ExpansionSettings& settings = {});

// The one analysis of a song that a front end asks for, as often as on every
// edit: the result text (`foundDefinition` false: none, the song holds no
// definition), the record of its definitions and blocks, and every warning
// the settings do not silence, in file order, also as `diagnostics` with
// their ranges and fixes. Reads nothing but `fileText`
// and its settings (no file, console or clock); never maps the file's
// bytes, whatever the settings say. Given a sink (finalTextSink), it hands
// the text's start to it as expandSong does, and `text` holds the rest only:
// for a front end that reads the record and the warnings, not the text.
// Time and memory grow linearly with the song and its result. Fails as
// expandSong does.
Result<SongExpansion> analyzeSong(std::string_view fileText, ExpansionSettings settings = {});

}  // namespace quilvane

#endif
