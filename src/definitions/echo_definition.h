#ifndef QUILVANE_DEFINITIONS_ECHO_DEFINITION_H
#define QUILVANE_DEFINITIONS_ECHO_DEFINITION_H

#include <array>
#include <memory>
#include <string>

namespace quilvane {

// The seven text fields of one echo definition, stored exactly as written
// between its separators. A field that the definition did not give is empty.
struct EchoDefinition {
  static constexpr int kFieldCount = 7;

  std::string length;    // written after every main note
  std::string length2;   // written after every echo note
  std::string notevol;   // written before every main note
  std::string echovol;   // written before every echo
  std::string timbre;    // the main notes' timbre
  std::string timebre2;  // the echo notes' timbre
  std::string echomode;  // the echo style

  // The field with the given index, 0 (`length`) to 6 (`echomode`).
  std::string& field(int index);
  const std::string& field(int index) const;
};

// The 128 definition slots, numbered 0 to 127 by definition number. Every slot
// starts with seven empty fields. Slots share definitions that are equal, so
// storing one definition in many slots costs nothing per slot.
class DefinitionTable {
 public:
  static constexpr int kSlotCount = 128;

  DefinitionTable();

  // The definition in slot `number`; a number outside 0 to 127 names the
  // empty definition, like a slot that no definition filled.
  const EchoDefinition& slot(long long number) const;

  // Stores `definition` in slot `number`; numbers outside 0 to 127 change
  // nothing.
  void store(long long number, std::shared_ptr<const EchoDefinition> definition);

  // True when a definition was stored in slot `number`, even an empty one.
  bool isDefined(long long number) const;

  // The name of field `index`, 0 to 6, as the usage line writes it.
  static const char* fieldName(int index);

 private:
  std::array<std::shared_ptr<const EchoDefinition>, kSlotCount> slots_;
  std::array<bool, kSlotCount> defined_{};
};

}  // namespace quilvane

#endif
