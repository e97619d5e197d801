#ifndef QUILVANE_LANGUAGE_SERVER_JSON_RPC_H
#define QUILVANE_LANGUAGE_SERVER_JSON_RPC_H

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quilvane {

using Json = nlohmann::json;

// The error codes of JSON-RPC 2.0 and of the Language Server Protocol that
// the server answers with.
enum class RpcErrorCode : int {
  parseError = -32700,
  invalidRequest = -32600,
  methodNotFound = -32601,
  invalidParams = -32602,
  internalError = -32603,
  serverNotInitialized = -32002,
};

// One message as the client sent it.
struct IncomingMessage {
  enum class Kind {
    request,       // a method and an id: it gets one response
    notification,  // a method without an id: it gets none
    response,      // the client's answer to a request of the server's (none are sent)
    invalid,       // anything else: `errorCode` and `problem` say how to answer it
  };
  Kind kind = Kind::invalid;
  Json id;  // a request's id (a number, a string or null); null where none could be read
  std::string method;
  Json params;  // an object, an array, or null where none was sent
  RpcErrorCode errorCode = RpcErrorCode::invalidRequest;
  std::string problem;
};

// Reads the body of a message. A body that is no JSON (or no UTF-8) is
// invalid with parseError; JSON that is no JSON-RPC 2.0 request,
// notification or response (a batch among them: the protocol sends none;
// params of null count as none) is
// invalid with invalidRequest, keeping the id where it could be read.
IncomingMessage readIncomingMessage(std::string_view body);

// The body of a response that carries `result`, or an error.
std::string resultResponse(const Json& id, Json result);
std::string errorResponse(const Json& id, RpcErrorCode code, std::string_view message);
// The body of a notification the server sends.
std::string notificationMessage(std::string_view method, Json params);

// `value` as JSON text; bytes that are no UTF-8 (never in a song that came
// as JSON) are written as U+FFFD rather than failing.
std::string jsonText(const Json& value);

}  // namespace quilvane

#endif
