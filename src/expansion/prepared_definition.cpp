#include "expansion/prepared_definition.h"

#include "common/leading_integer.h"

namespace quilvane {

PreparedDefinition::PreparedDefinition(const EchoDefinition& definition)
    : length(definition.length),
      length2(definition.length2),
      notevol(definition.notevol),
      echovol(definition.echovol),
      timbre(definition.timbre),
      timebre2(definition.timebre2),
      echomode(definition.echomode.empty() ? 1 : leadingInteger(definition.echomode)),
      length2Value(leadingInteger(definition.length2)),
      style_(echomode == 2 || echomode == 3 ? echomode : 1) {
  // With equal timbres the splice writes the timbre once, in front.
  const bool timbresDiffer = timbre != timebre2;
  timbrePiece_ = timbresDiffer ? std::string_view() : timbre;
  const std::string_view mainTimbre = timbresDiffer ? timbre : std::string_view();
  const std::string_view echoTimbre = timbresDiffer ? timebre2 : std::string_view();
  // Twice a 32-bit value always fits in 64 bits.
  const std::string doubledLength = std::to_string(2 * static_cast<int64_t>(length2Value));
  mainBefore_ = add({notevol, mainTimbre});
  mainAfter_ = add({length});
  if (style_ == 3) {
    echoBefore_ = add({echoTimbre, echovol, "<"});
    echoAfter_ = add({length2, ">"});
  } else {
    echoBefore_ = add({echovol, echoTimbre});
    echoAfter_ = add({style_ == 1 ? length2 : std::string_view(doubledLength)});
  }
}

PreparedDefinition::Stretch PreparedDefinition::add(std::initializer_list<std::string_view> parts) {
  // Each piece is followed by kRenderingSlack bytes, so that the writer can
  // copy a short piece as one fixed-size move rather than a call.
  const size_t offset = pieces_.size();
  for (std::string_view part : parts) pieces_ += part;
  const size_t size = pieces_.size() - offset;
  pieces_.append(kRenderingSlack, '\0');
  return Stretch{offset, size};
}

}  // namespace quilvane
