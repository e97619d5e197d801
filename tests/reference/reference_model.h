#ifndef QUILVANE_TESTS_REFERENCE_REFERENCE_MODEL_H
#define QUILVANE_TESTS_REFERENCE_REFERENCE_MODEL_H

// A second, deliberately plain and slow implementation of the echo expansion,
// written independently of the product in src/ and used only to check it.
// It follows the procedure step by step: every search starts again at
// position 0, and every splice builds the whole new text. It shares no code
// with the product, so that one mistake cannot hide in both.

#include <array>
#include <string>

namespace quilvane::reference {

// What expanding one song gave, without the trailer.
struct ReferenceResult {
  bool succeeded = true;         // false: the text would reach 2^31 bytes, or it is UTF-16
  bool foundDefinition = false;  // false: no "@EK", the text is returned unchanged
  std::string text;
};

inline constexpr int kReferenceSlotCount = 128;
inline constexpr int kReferenceFieldCount = 7;

// The seven fields of one definition: length, length2, notevol, echovol,
// timbre, timebre2, echomode.
using ReferenceDefinition = std::array<std::string, kReferenceFieldCount>;
using ReferenceDefinitionTable = std::array<ReferenceDefinition, kReferenceSlotCount>;

// The result of the definition phase alone.
struct ReferenceDefinitions {
  bool foundDefinition = false;
  ReferenceDefinitionTable table;  // slots no definition filled stay empty
  std::string text;                // the text with every "@EK" turned into ";;;"
};

// Runs the definition phase alone: fills the table and comments out every
// "@EK" in the text.
ReferenceDefinitions readDefinitionsReference(std::string fileText);

// Expands a whole song: definitions first, then every echo block, one at a
// time, in the order of their openings.
ReferenceResult expandSongReference(std::string fileText);

}  // namespace quilvane::reference

#endif
