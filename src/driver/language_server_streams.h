#ifndef QUILVANE_DRIVER_LANGUAGE_SERVER_STREAMS_H
#define QUILVANE_DRIVER_LANGUAGE_SERVER_STREAMS_H

#include <cstdio>
#include <string_view>

#include "language_server/message_framing.h"

namespace quilvane {

// Standard input and output as the language server reads and writes them:
// the C streams, which prepareStandardStreams has made carry bytes unchanged
// (binary mode on Windows). Nothing else may use them while the server runs.
class StandardMessageInput : public MessageInput {
 public:
  size_t read(char* buffer, size_t count) override;
};

class StandardMessageOutput : public MessageOutput {
 public:
  bool write(std::string_view bytes) override;
};

}  // namespace quilvane

#endif
