#ifndef QUILVANE_EXPANSION_PREPARED_DEFINITION_H
#define QUILVANE_EXPANSION_PREPARED_DEFINITION_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "definitions/echo_definition.h"

namespace quilvane {

// The bytes a writer may scribble on past the end of a rendering.
inline constexpr size_t kRenderingSlack = 16;

// What every block that uses one definition takes from it, made once per
// definition: its six texts, its echo style and the number of its second
// length, the pieces of a rendering that depend on the definition alone, and
// the timbre that the splice writes in front of a rendering. The texts view
// the definition, which must outlive this.
class PreparedDefinition {
 public:
  // A stretch of the pieces: `size` bytes, followed by kRenderingSlack
  // readable bytes that mean nothing.
  struct Piece {
    const char* data;
    size_t size;
  };

  explicit PreparedDefinition(const EchoDefinition& definition);
  PreparedDefinition(const PreparedDefinition&) = delete;
  PreparedDefinition& operator=(const PreparedDefinition&) = delete;

  std::string_view length;
  std::string_view length2;
  std::string_view notevol;
  std::string_view echovol;
  std::string_view timbre;
  std::string_view timebre2;
  int32_t echomode = 1;      // 1 for an empty `echomode` field, else its leading integer
  int32_t length2Value = 0;  // leading integer of `length2`

  // 2 and 3 for those echo modes, 1 for every other.
  int style() const { return style_; }
  // `timbre` when it equals `timebre2` (two empty texts are equal): the
  // rendering then holds no timbre of its own. Otherwise empty.
  std::string_view timbrePiece() const { return timbrePiece_; }

  // Around a main note: its volume and timbre before it, its length after.
  Piece mainBefore() const { return piece(mainBefore_); }
  Piece mainAfter() const { return piece(mainAfter_); }
  // Around an echo, in the definition's style: style 1 and 2 write the echo
  // volume and timbre before it and the length after it (twice
  // `length2Value` in style 2); style 3 writes the timbre, the volume and "<"
  // before it and the length and ">" after it.
  Piece echoBefore() const { return piece(echoBefore_); }
  Piece echoAfter() const { return piece(echoAfter_); }

 private:
  struct Stretch {
    size_t offset = 0;
    size_t size = 0;
  };
  Stretch add(std::initializer_list<std::string_view> parts);
  Piece piece(Stretch stretch) const { return Piece{pieces_.data() + stretch.offset, stretch.size}; }

  int style_ = 1;
  std::string_view timbrePiece_;
  std::string pieces_;
  Stretch mainBefore_, mainAfter_, echoBefore_, echoAfter_;
};

// The prepared definitions of a table, each made the first time a block asks
// for its number. The table must outlive them and not change meanwhile.
class PreparedDefinitions {
 public:
  explicit PreparedDefinitions(const DefinitionTable& table) : table_(table) {}

  // The prepared definition of slot `number`; every number outside 0 to 127
  // gives the one of the empty definition.
  const PreparedDefinition& forNumber(int32_t number) {
    const bool inTable = number >= 0 && number < DefinitionTable::kSlotCount;
    std::optional<PreparedDefinition>& prepared =
        prepared_[inTable ? static_cast<size_t>(number) : DefinitionTable::kSlotCount];
    if (!prepared) prepared.emplace(table_.slot(number));
    return *prepared;
  }

 private:
  const DefinitionTable& table_;
  // The last entry serves every number outside the table.
  std::array<std::optional<PreparedDefinition>, DefinitionTable::kSlotCount + 1> prepared_;
};

}  // namespace quilvane

#endif
