#ifndef QUILVANE_DEFINITIONS_DEFINITION_PARSER_H
#define QUILVANE_DEFINITIONS_DEFINITION_PARSER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/warnings.h"
#include "definitions/echo_definition.h"

namespace quilvane {

// Finds every "@EK" definition in `text`, in text order, stores it in `table`
// and turns it into a comment by overwriting its "@EK" with ";;;". No other
// byte changes, and the length of `text` stays the same.
//
// A definition is "@EK", a number text (the byte after "@EK", whatever it is,
// then every byte up to the next space), anything up to the first "{", then up
// to seven fields, each ended by a space or "}". Only the space separates:
// tabs, line ends and "|" are ordinary field bytes. Runs of spaces count as
// one separator. The fields after the seventh, the "}" and the rest of the line
// stay in the text as they are. A definition sets all seven fields of its
// slot; those it does not give become empty.
//
// Odd definitions:
//   - a number outside 0 to 127 changes no slot;
//   - a definition whose text ends before its "{" changes no slot;
//   - a definition whose text ends inside its field list is stored as if a "}"
//     followed the fields read so far.
//
// Returns true when the text held at least one "@EK". Runs in time linear in
// the length of the text.
//
// With a warning list, also warns, at the "@EK" of the definition, about a
// number outside 0 to 127, fields that took in a line end (a missing "}"), an
// echo mode other than empty, 1, 2 or 3, a number defined again, and a
// definition after a ";" on its line (the list tells comments); and, at the
// byte concerned, about a tab or "|" in a field and a style 2 length2 that
// is more than a number; about a "{" in the number text ("@EK1={8"), at the
// "{"; about a definition stored in slot 0, which no block uses, after the
// "@EK"; and about an "@EK" written straight after other text or in a "#"
// directive, at the "@EK" (the warnings about the brace and slot 0 are then
// not given: the composer meant no definition). Offsets in `text` are file offsets: the caller
// passes the file's own text.
//
// With a list of stored definitions, also adds to it each definition that
// changed a slot, in text order.
struct StoredDefinition {
  int64_t keyword = 0;  // the file offset of its "@EK"
  int32_t number = 0;   // its slot, 0 to 127
  std::shared_ptr<const EchoDefinition> fields;
};
bool parseDefinitions(std::string& text, DefinitionTable& table, WarningList* warnings = nullptr,
                      std::vector<StoredDefinition>* stored = nullptr);

}  // namespace quilvane

#endif
