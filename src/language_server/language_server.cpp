/*
 * Runs the server's loop: a body is read, served against the state held in LanguageServer, and
 * what it gives is framed and written before the next one is read. Serving only fills a list of
 * outgoing messages; diagnostics stand in it as a URI and are made from the stored analysis when
 * their turn to be written comes. The client's features, the settings and the open documents are
 * shared by all the methods. Initialize has to come before any other request is served, and after
 * shutdown only exit still has an effect.
 */
#include "language_server/language_server.h"

#include <new>
#include <utility>

#include "language_server/code_actions.h"
#include "language_server/song_completion.h"
#include "language_server/song_diagnostics.h"
#include "language_server/song_navigation.h"

namespace quilvane {

LanguageServer::LanguageServer(std::string version) : version_(std::move(version)) {}

// The reason becomes the message of the error response; serve adds the request's id.
LanguageServer::RequestRefusal LanguageServer::refused(RpcErrorCode code, std::string message) {
  RequestRefusal refusal;
  refusal.reason = std::move(message);
  refusal.code = code;
  return refusal;
}

// The body is served to its end before the first write, so changes to documents and settings stand
// even where the output then fails. The first failed write drops the messages after it.
bool LanguageServer::handle(std::string_view body, MessageOutput& output) {
  for (const Outgoing& message : serve(body)) {
    if (!write(message, output)) return false;
  }
  return true;
}

bool LanguageServer::write(const Outgoing& message, MessageOutput& output) {
  if (const auto* body = std::get_if<std::string>(&message)) return output.write(framedMessage(*body));
  const std::string& uri = std::get<DiagnosticsOf>(message).uri;
  const OpenDocument* document = documents_.find(uri);
  // True says that the output still works, not that something was written: with no such document
  // open there is nothing to publish.
  if (document == nullptr) return true;
  try {
    return writeDiagnosticsMessage(output, uri, *document, settings_, client_.encoding);
  } catch (const std::bad_alloc&) {
    // Nothing of the message was written (it takes its memory first): the
    // editor keeps the diagnostics it has, and the server goes on.
    return true;
  }
}

LanguageServer::Sent LanguageServer::serve(std::string_view body) {
  Sent sent;
  IncomingMessage message = readIncomingMessage(body);
  switch (message.kind) {
    case IncomingMessage::Kind::invalid:
      sent.push_back(errorResponse(message.id, message.errorCode, message.problem));
      return sent;
    case IncomingMessage::Kind::response:
      return sent;  // the server asks the client nothing
    case IncomingMessage::Kind::notification:
      try {
        takeNotification(message.method, message.params, sent);
      } catch (const std::bad_alloc&) {
        // Whatever it was to change is left as it was; the server goes on.
        sent.clear();
      }
      return sent;
    case IncomingMessage::Kind::request:
      break;
  }
  // The lambda lets both the try and the catch give the Answer. Clearing `sent` drops
  // notifications queued before memory ran out, so the error is all that this request sends.
  Answer answer = [&]() -> Answer {
    try {
      return serveRequest(message.method, message.params, sent);
    } catch (const std::bad_alloc&) {
      sent.clear();
      return refused(RpcErrorCode::internalError, "out of memory while serving " + message.method);
    }
  }();
  std::string response =
      answer ? resultResponse(message.id, std::move(answer.value()))
             : errorResponse(message.id, answer.failure().code, answer.failure().reason);
  // The response first, then what the request set off (diagnostics).
  sent.insert(sent.begin(), std::move(response));
  return sent;
}

// On success `params` is known to be an object with a textDocument object, which callers rely on
// when they use at(). `uri` is filled in even where the document is not open. The pointer leads
// into documents_ and holds until that document is closed.
OpenDocument* LanguageServer::documentOf(const Json& params, std::string& uri,
                                         std::string& problem) {
  const Json* textDocument = nullptr;
  if (params.is_object()) {
    const auto found = params.find("textDocument");
    if (found != params.end()) textDocument = &*found;
  }
  if (textDocument == nullptr || !textDocument->is_object() ||
      !textDocument->contains("uri") || !textDocument->at("uri").is_string()) {
    problem = "the params name no textDocument.uri";
    return nullptr;
  }
  uri = textDocument->at("uri").get<std::string>();
  OpenDocument* document = documents_.find(uri);
  if (document == nullptr) problem = "the document " + uri + " is not open";
  return document;
}

// Has to follow every change of the text or the settings. The restore edits were worked out for
// the former analysis, so they are dropped with it and made again when next asked for. Only the
// URI is queued, so the diagnostics come from whatever analysis is stored when it is written.
void LanguageServer::analyzeAndPublish(const std::string& uri, OpenDocument& document,
                                       Sent& sent) {
  document.analysis = analyzeDocument(document.document, settings_);
  document.restoreEdits.reset();
  sent.push_back(DiagnosticsOf{uri});
}

// Problems are shown even where the settings did not change. Where they did, each open document is
// analyzed again, because silenced warnings are left out during the analysis and not when
// publishing.
void LanguageServer::applySettings(const Json& settings, Sent& sent) {
  const SettingsRead read = readSettings(settings);
  for (const std::string& problem : read.problems) {
    // type 2: a warning the editor shows.
    sent.push_back(notificationMessage(
        "window/showMessage", {{"type", 2}, {"message", "quilvane settings: " + problem}}));
  }
  if (!read.changed) return;
  settings_ = read.warnings;
  // While initialize is being served the flag is still false: the settings are stored, and no
  // document can be open yet, since didOpen is passed over until then.
  if (!initialized_) return;
  for (auto& [uri, document] : documents_.documents()) analyzeAndPublish(uri, document, sent);
}

// The order of the checks decides which error wins: an unknown method before initialize gets
// serverNotInitialized, not methodNotFound, and a second initialize is refused as such even after
// shutdown.
LanguageServer::Answer LanguageServer::serveRequest(const std::string& method,
                                                    const Json& params,
                                                    Sent& sent) {
  if (method == "initialize") {
    if (initialized_) return refused(RpcErrorCode::invalidRequest, "the server is initialized already");
    if (!params.is_object()) return refused(RpcErrorCode::invalidParams, "initialize takes an object");
    client_ = readClientFeatures(params.value("capabilities", Json::object()));
    if (const auto options = params.find("initializationOptions"); options != params.end()) {
      applySettings(*options, sent);
    }
    // Set only after the capabilities and options are taken: if memory runs out while reading
    // them, the server stays uninitialized and accepts another initialize.
    initialized_ = true;
    return initializeResult(client_.encoding, version_);
  }
  if (!initialized_) {
    return refused(RpcErrorCode::serverNotInitialized, "the server is not initialized yet");
  }
  if (shutdownRequested_) {
    return refused(RpcErrorCode::invalidRequest, "the server is shutting down");
  }
  if (method == "shutdown") {
    shutdownRequested_ = true;
    return Json();  // result null
  }
  const bool aboutPosition = method == "textDocument/hover" ||
                             method == "textDocument/definition" ||
                             method == "textDocument/completion";
  const bool aboutDocument = aboutPosition || method == "textDocument/codeAction" ||
                             method == "textDocument/documentSymbol";
  // The method is checked before the params, so an unknown one gets methodNotFound whatever its
  // params hold.
  if (!aboutDocument) {
    return refused(RpcErrorCode::methodNotFound, "no method " + method);
  }
  std::string uri;
  std::string problem;
  OpenDocument* document = documentOf(params, uri, problem);
  if (document == nullptr) return refused(RpcErrorCode::invalidParams, problem);
  if (method == "textDocument/documentSymbol") return documentSymbols(uri, *document, client_);
  if (method == "textDocument/codeAction") {
    DocumentPosition start;
    DocumentPosition end;
    // A missing range becomes null and fails the is_object check below; a missing start or end
    // likewise becomes null, which readPosition refuses.
    const Json& range = params.contains("range") ? params.at("range") : Json();
    if (!range.is_object() || !readPosition(range.value("start", Json()), start) ||
        !readPosition(range.value("end", Json()), end)) {
      return refused(RpcErrorCode::invalidParams, "the params have no range");
    }
    // Without a context object or its "only", this is null, which codeActions takes as no filter.
    const Json only = params.contains("context") && params.at("context").is_object()
                          ? params.at("context").value("only", Json())
                          : Json();
    return codeActions(uri, *document, start, end, only, settings_, client_);
  }
  DocumentPosition position;
  if (!params.contains("position") || !readPosition(params.at("position"), position)) {
    return refused(RpcErrorCode::invalidParams, "the params have no position");
  }
  if (method == "textDocument/hover") return hoverAt(*document, position, client_);
  if (method == "textDocument/definition") return definitionAt(uri, *document, position, client_);
  // Completion is what remains of the position methods. One added to aboutPosition needs its own
  // return above, or it would be answered with completions.
  return completionAt(*document, position, client_);
}

// A notification gets no response, so params of the wrong shape are passed over in silence instead
// of being refused.
void LanguageServer::takeNotification(const std::string& method, const Json& params,
                                      Sent& sent) {
  if (method == "exit") {
    finished_ = true;
    return;
  }
  // Before initialize, and after shutdown, only exit counts.
  if (!initialized_ || shutdownRequested_) return;
  if (method == "workspace/didChangeConfiguration") {
    if (params.is_object() && params.contains("settings")) applySettings(params.at("settings"), sent);
    return;
  }
  if (method == "textDocument/didOpen") {
    if (!params.is_object() || !params.contains("textDocument")) return;
    const Json& item = params.at("textDocument");
    if (!item.is_object() || !item.contains("uri") || !item.at("uri").is_string() ||
        !item.contains("text") || !item.at("text").is_string()) {
      return;
    }
    const std::string uri = item.at("uri").get<std::string>();
    Json version = item.value("version", Json());
    if (!version.is_number_integer()) version = Json();
    // Opening resets the stored analysis to an empty one, so the analysis has to follow at once. A
    // version that is no whole number is kept as null, like a missing one.
    OpenDocument& document = documents_.open(uri, item.at("text").get<std::string>(), std::move(version));
    analyzeAndPublish(uri, document, sent);
    return;
  }
  const bool aboutDocument = method == "textDocument/didChange" ||
                             method == "textDocument/didSave" ||
                             method == "textDocument/didClose";
  if (!aboutDocument) return;
  std::string uri;
  std::string problem;
  OpenDocument* document = documentOf(params, uri, problem);
  if (document == nullptr) return;
  if (method == "textDocument/didClose") {
    // This ends the life of what `document` points to; only `uri`, a copy, may be used from here
    // on. The empty list is sent as a finished body because a queued DiagnosticsOf would find no
    // document and write nothing.
    documents_.close(uri);
    // The editor drops what it showed for the document.
    sent.push_back(notificationMessage("textDocument/publishDiagnostics",
                                       {{"uri", uri}, {"diagnostics", Json::array()}}));
    return;
  }
  if (method == "textDocument/didSave") return;  // the text is the one held already
  const Json& changes = params.contains("contentChanges") ? params.at("contentChanges") : Json();
  // The changes made before one that is not of the protocol's shape stand:
  // the text then follows the client as far as it can.
  applyContentChanges(document->document, changes, client_.encoding);
  const Json& textDocument = params.at("textDocument");
  // A change without a whole-number version leaves the former version in place.
  if (textDocument.contains("version") && textDocument.at("version").is_number_integer()) {
    document->version = textDocument.at("version");
  }
  analyzeAndPublish(uri, *document, sent);
}

int runLanguageServer(MessageInput& input, MessageOutput& output, std::string version,
                      int64_t maximumMessageLength) {
  LanguageServer server(std::move(version));
  MessageReader reader(input, maximumMessageLength);
  while (!server.finished()) {
    const ReadMessage read = reader.next();
    bool written = true;
    switch (read.outcome) {
      case ReadMessage::Outcome::message:
        written = server.handle(read.body, output);
        break;
      case ReadMessage::Outcome::malformedHeader:
      case ReadMessage::Outcome::truncatedBody:
        // Such input never reaches the server object, so there is no id to give back and the error
        // carries null.
        written = output.write(framedMessage(errorResponse(Json(), RpcErrorCode::parseError, read.problem)));
        break;
      case ReadMessage::Outcome::tooLong:
        written = output.write(framedMessage(errorResponse(Json(), RpcErrorCode::invalidRequest, read.problem)));
        break;
      case ReadMessage::Outcome::endOfInput:
        server.finishAtEndOfInput();
        break;
    }
    // A failed output gives 1 even where shutdown had come, unlike exitStatus.
    if (!written) return 1;
    // A body cut short means the input has ended, so the loop stops once the error is written. The
    // status still depends on whether shutdown came.
    if (read.outcome == ReadMessage::Outcome::truncatedBody) server.finishAtEndOfInput();
  }
  return server.exitStatus();
}

}  // namespace quilvane
