#ifndef QUILVANE_LANGUAGE_SERVER_LANGUAGE_SERVER_H
#define QUILVANE_LANGUAGE_SERVER_LANGUAGE_SERVER_H

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"
#include "language_server/document_store.h"
#include "language_server/json_rpc.h"
#include "language_server/message_framing.h"
#include "language_server/protocol_types.h"
#include "language_server/server_settings.h"

namespace quilvane {

// The language server's state between messages, fed one message body at a
// time: the lifecycle (initialize, shutdown, exit), the open documents and
// their analyses, the settings. Each message gives the messages to send
// back, in order: a request its one response (with an error where it cannot
// be served), after the response or in place of it notifications such as
// textDocument/publishDiagnostics. It never reads or writes a file.
//
// The methods served: initialize, initialized, shutdown, exit,
// textDocument/didOpen, didChange, didSave, didClose,
// workspace/didChangeConfiguration, textDocument/codeAction, hover,
// definition, documentSymbol, completion. A request before initialize gets
// serverNotInitialized, one after shutdown invalidRequest, an unknown one
// methodNotFound, one whose params are not of the method's shape
// invalidParams; an unknown notification, or one about a document that is
// not open, is passed over.
class LanguageServer {
 public:
  explicit LanguageServer(std::string version = "");

  // Serves the message `body` and writes what it sends back to `output`,
  // each message framed. False where the output failed (the client has
  // gone).
  bool handle(std::string_view body, MessageOutput& output);

  // True once the client has sent exit (or, with finishAtEndOfInput, the
  // input has ended): the server is done.
  bool finished() const { return finished_; }
  // The exit status: 0 where shutdown came before exit, else 1.
  int exitStatus() const { return shutdownRequested_ ? 0 : 1; }
  void finishAtEndOfInput() { finished_ = true; }

 private:
  // The diagnostics of the open document `uri`, made only as they are
  // written: a song may have hundreds of thousands of warnings.
  struct DiagnosticsOf {
    std::string uri;
  };
  // A message to send: a body made already, or a document's diagnostics.
  using Outgoing = std::variant<std::string, DiagnosticsOf>;
  using Sent = std::vector<Outgoing>;

  // What serving `body` sends back, in order.
  Sent serve(std::string_view body);
  bool write(const Outgoing& message, MessageOutput& output);

  // Why a request is answered with an error: the code, and the error's
  // message as the reason.
  struct RequestRefusal : Failure {
    RpcErrorCode code = RpcErrorCode::internalError;
  };
  // A request's answer: its result, or an error.
  using Answer = Result<Json, RequestRefusal>;
  static RequestRefusal refused(RpcErrorCode code, std::string message);

  Answer serveRequest(const std::string& method, const Json& params,
                      Sent& sent);
  void takeNotification(const std::string& method, const Json& params,
                        Sent& sent);
  // The open document the params' textDocument.uri names; null (and
  // `problem` set) where there is none.
  OpenDocument* documentOf(const Json& params, std::string& uri, std::string& problem);
  void analyzeAndPublish(const std::string& uri, OpenDocument& document,
                         Sent& sent);
  void applySettings(const Json& settings, Sent& sent);

  std::string version_;
  bool initialized_ = false;
  bool shutdownRequested_ = false;
  bool finished_ = false;
  ClientFeatures client_;
  WarningSettings settings_;
  DocumentStore documents_;
};

// Serves the client on `input` and `output` until exit or the end of the
// input, and gives the exit status (0: shutdown came first; 1: it did not,
// or the output failed). Every message is answered as LanguageServer says;
// what cannot be read as a message gets an error response with a null id
// (parseError for a body that is no JSON, or one cut short by the end of
// the input; the same for a malformed header; invalidRequest for a length
// refused as too long), and the server reads on.
int runLanguageServer(MessageInput& input, MessageOutput& output, std::string version = "",
                      int64_t maximumMessageLength = kMaximumMessageLength);

}  // namespace quilvane

#endif
