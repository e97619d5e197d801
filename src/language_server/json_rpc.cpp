/*
 * Turns the body of one message into an IncomingMessage and builds the bodies that go back to the
 * client. Reading is a chain of checks that returns at the first one that fails. The message
 * starts out as invalid with invalidRequest, so a failed check mostly sets only `problem`, and the
 * kind changes only once the shape is known. Everything built here is written out through
 * jsonText.
 */
#include "language_server/json_rpc.h"

#include <utility>

namespace quilvane {

IncomingMessage readIncomingMessage(std::string_view body) {
  IncomingMessage message;
  // Without exceptions: a body that is no JSON comes back as "discarded".
  Json parsed = Json::parse(body.begin(), body.end(), nullptr, false);
  if (parsed.is_discarded()) {
    message.errorCode = RpcErrorCode::parseError;
    message.problem = "the message is no JSON text";
    return message;
  }
  if (!parsed.is_object()) {
    message.problem = parsed.is_array() ? "batches of messages are not taken"
                                        : "the message is no JSON object";
    return message;
  }
  // The id is read before the version and the method so that errors found further on still carry
  // it: {"id": 7} alone is refused for its missing "jsonrpc", and the error goes out with id 7. An
  // id such as 1.5 is refused and message.id stays null.
  const auto id = parsed.find("id");
  const bool hasId = id != parsed.end();
  if (hasId) {
    if (id->is_number_integer() || id->is_string() || id->is_null()) {
      message.id = *id;
    } else {
      message.problem = "the message's id is neither a number nor a string";
      return message;
    }
  }
  const auto version = parsed.find("jsonrpc");
  if (version == parsed.end() || *version != "2.0") {
    message.problem = "the message does not say \"jsonrpc\": \"2.0\"";
    return message;
  }
  const auto method = parsed.find("method");
  if (method == parsed.end()) {
    // An id alone does not make a response; without "result" or "error" the message is invalid and
    // gets an error.
    if (hasId && (parsed.contains("result") || parsed.contains("error"))) {
      message.kind = IncomingMessage::Kind::response;
      return message;
    }
    message.problem = "the message has no method";
    return message;
  }
  if (!method->is_string()) {
    message.problem = "the message's method is no string";
    return message;
  }
  message.method = method->get<std::string>();
  const auto params = parsed.find("params");
  if (params != parsed.end()) {
    // null is taken as no params: clients send it for shutdown and exit.
    if (!params->is_null() && !params->is_object() && !params->is_array()) {
      message.problem = "the message's params are neither an object nor an array";
      return message;
    }
    message.params = std::move(*params);
  }
  // The presence of an id decides, not its value: "id": null makes a request, answered with a null
  // id.
  message.kind = hasId ? IncomingMessage::Kind::request : IncomingMessage::Kind::notification;
  return message;
}

std::string jsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string resultResponse(const Json& id, Json result) {
  return jsonText(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

std::string errorResponse(const Json& id, RpcErrorCode code, std::string_view message) {
  return jsonText(Json{{"jsonrpc", "2.0"},
                       {"id", id},
                       {"error", {{"code", static_cast<int>(code)}, {"message", message}}}});
}

std::string notificationMessage(std::string_view method, Json params) {
  return jsonText(Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

}  // namespace quilvane
