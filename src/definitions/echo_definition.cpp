/*
 * Backs a table of 128 slots with shared pointers to read-only definitions. Each slot points at
 * one common empty definition from construction on, and store() turns null away, so slot()
 * dereferences without a check.
 */
#include "definitions/echo_definition.h"

#include <utility>

namespace quilvane {

namespace {

const std::shared_ptr<const EchoDefinition>& emptyDefinition() {
  static const std::shared_ptr<const EchoDefinition> empty = std::make_shared<EchoDefinition>();
  return empty;
}

}  // namespace

std::string& EchoDefinition::field(int index) {
  // Casting const away is allowed because this overload runs only on a non-const object.
  return const_cast<std::string&>(static_cast<const EchoDefinition&>(*this).field(index));
}

const std::string& EchoDefinition::field(int index) const {
  switch (index) {
    case 0: return length;
    case 1: return length2;
    case 2: return notevol;
    case 3: return echovol;
    case 4: return timbre;
    case 5: return timebre2;
    // Takes 6 and also every index out of range: field(7) and field(-1) both give echomode.
    default: return echomode;
  }
}

DefinitionTable::DefinitionTable() { slots_.fill(emptyDefinition()); }

const EchoDefinition& DefinitionTable::slot(long long number) const {
  // Tested before the cast to size_t, which would turn -1 into a huge index.
  if (number < 0 || number >= kSlotCount) return *emptyDefinition();
  return *slots_[static_cast<size_t>(number)];
}

void DefinitionTable::store(long long number, std::shared_ptr<const EchoDefinition> definition) {
  if (number < 0 || number >= kSlotCount || !definition) return;
  slots_[static_cast<size_t>(number)] = std::move(definition);
  // Kept apart from the pointer, since a stored definition may itself have seven empty fields.
  defined_[static_cast<size_t>(number)] = true;
}

bool DefinitionTable::isDefined(long long number) const {
  return number >= 0 && number < kSlotCount && defined_[static_cast<size_t>(number)];
}

const char* DefinitionTable::fieldName(int index) {
  static constexpr const char* kNames[EchoDefinition::kFieldCount] = {
      "length", "length2", "notevol", "echovol", "timbre", "timebre2", "echomode"};
  return index >= 0 && index < EchoDefinition::kFieldCount ? kNames[index] : "";
}

}  // namespace quilvane
