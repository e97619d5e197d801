#ifndef QUILVANE_EXPANSION_BLOCK_LOOP_H
#define QUILVANE_EXPANSION_BLOCK_LOOP_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "definitions/echo_definition.h"
#include "expansion/block_record.h"
#include "expansion/source_buffer.h"
#include "expansion/stretched_block.h"

namespace quilvane {

// What the loop did, when it went to the end of the text.
struct BlockLoopCounts {
  int64_t expandedBlocks = 0;
  int64_t handedOver = 0;  // the length of the text's start given to the sink
};

// Takes the start of the expanded text, a piece at a time, while the loop
// goes on: each piece follows the one before and is final (no later block
// changes it). It cannot stop the loop: a sink that fails keeps its failure
// and takes no more.
class FinalTextSink {
 public:
  virtual ~FinalTextSink() = default;
  virtual void take(std::string_view piece) = 0;
};

// The text is handed to a sink in pieces of about this many bytes.
inline constexpr int64_t kHandOverLength = 1024 * 1024;

// What the loop does besides expanding the text, each explained below.
struct BlockLoopSettings {
  BlockLoopRecord* record = nullptr;  // filled with what was done to each block
  FinalTextSink* sink = nullptr;      // given the text's start as it becomes final
  int64_t stretchLength = kNotesStretchLength;
  int64_t handOverLength = kHandOverLength;
};

// Expands the echo blocks of `text` one at a time, in the order of their
// openings: each is found, its header read, its notes tokenized, its echo
// sequence built and rendered, and the rendering spliced in its place; the
// next search begins two bytes before the block just replaced. A block that
// cannot be completed (no space after its number, or no "EK" after its
// header) stays as written and ends the loop. Fails, leaving `text` in an
// unspecified state, when the text would reach 2^31 bytes. Time and memory
// grow linearly with the sizes of the text and of the result.
//
// With a record (settings.record), also adds to it what was done to each block, in the order
// of the blocks, and where the loop stopped: what the checks and the music
// model read after the loop. The loop itself judges nothing.
//
// With a sink (settings.sink), also hands it the start of the text as it becomes final, in
// pieces of at least `settings.handOverLength` bytes, so that what is final can be
// written while the rest is expanded; the buffer drops what it handed over
// (see SourceBuffer::dropPassedBefore) and uses its room again, so the
// result never needs memory of its whole size. What the sink was not given
// when the loop ends is the text from `handedOver` on.
//
// A block whose notes pass `settings.stretchLength` bytes is expanded a stretch of
// about that many bytes at a time (see StretchedNotes), so that the memory
// the loop holds besides the text and the record does not grow with the
// block; the result is the same. Tests lower the length to reach it.
//
// Fails, its reason the sentence, when an expansion would take the text past
// its length limit; the text then holds the blocks expanded before it.
Result<BlockLoopCounts> expandEchoBlocks(SourceBuffer& text, const DefinitionTable& table,
                                         const BlockLoopSettings& settings = {});

}  // namespace quilvane

#endif
