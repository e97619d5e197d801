// The language server's exchanges, a table of sessions: bytes in as a
// client sends them, every message the server writes back (read with the
// JSON library, compared as JSON values) and its exit status. Each row runs
// runLanguageServer, the code `quilvane --lsp` runs, on streams in memory.
#include "language_server/language_server.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quilvane {
namespace {

using nlohmann::json;

class StringInput : public MessageInput {
 public:
  explicit StringInput(std::string bytes) : bytes_(std::move(bytes)) {}
  size_t read(char* buffer, size_t count) override {
    const size_t given = std::min(count, bytes_.size() - at_);
    bytes_.copy(buffer, given, at_);
    at_ += given;
    return given;
  }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

class StringOutput : public MessageOutput {
 public:
  bool write(std::string_view bytes) override {
    bytes_.append(bytes);
    return true;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The client's framing, written here as a client writes it.
std::string frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
std::string request(int id, const std::string& method, const json& params) {
  return frame(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
}
std::string notification(const std::string& method, const json& params) {
  return frame(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}.dump());
}

// The messages of the server's output, each checked to be framed exactly.
json messagesOf(const std::string& output) {
  json messages = json::array();
  size_t at = 0;
  while (at < output.size()) {
    const std::string prefix = "Content-Length: ";
    EXPECT_EQ(output.compare(at, prefix.size(), prefix), 0) << output.substr(at);
    const size_t headerEnd = output.find("\r\n\r\n", at);
    if (headerEnd == std::string::npos) break;
    const size_t length = std::stoul(output.substr(at + prefix.size(), headerEnd - at - prefix.size()));
    const size_t bodyStart = headerEnd + 4;
    EXPECT_LE(bodyStart + length, output.size());
    messages.push_back(json::parse(output.substr(bodyStart, length)));
    at = bodyStart + length;
  }
  return messages;
}

const std::string kUri = "file:///song.mml";
// The README's song: one block, and after it a note played at the echo's
// volume and timbre (volume-after-block, with a fix at column 28).
const std::string kSong =
    "@EK1 = { 8 16 v12 v6 @1 @2 }\n"
    "A t150 o4 l8 EK1 c e g EKOF r4 c2\n";
const std::string kWarning =
    R"("after echo block EK1 the note \"c\" at line 2, column 32 plays at the echo's volume \"v6\" and timbre \"@2\"; write \"v12@1\" after \"EKOF\" to play it as the block's main notes")";
const std::string kDiagnostic =
    R"({"code":"volume-after-block","message":)" + kWarning +
    R"(,"range":{"start":{"line":1,"character":27},"end":{"line":1,"character":27}},"severity":2,"source":"quilvane"})";
const std::string kPublished = R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///song.mml","version":1,"diagnostics":[)" + kDiagnostic + "]}}";
const std::string kFixEdit = R"({"changes":{"file:///song.mml":[{"range":{"start":{"line":1,"character":27},"end":{"line":1,"character":27}},"newText":"v12@1"}]}})";

json textDocument() { return {{"uri", kUri}}; }
std::string open(const std::string& text = kSong) {
  return notification("textDocument/didOpen",
                      {{"textDocument", {{"uri", kUri}, {"languageId", "mml"}, {"version", 1}, {"text", text}}}});
}
json at(int line, int character) { return {{"line", line}, {"character", character}}; }
json positionParams(int line, int character) {
  return {{"textDocument", textDocument()}, {"position", at(line, character)}};
}
std::string handshake(const json& capabilities = json::object(), const json& options = nullptr) {
  json params = {{"capabilities", capabilities}};
  if (!options.is_null()) params["initializationOptions"] = options;
  return request(0, "initialize", params) + notification("initialized", json::object());
}
const std::string kShutdownAndExit =
    request(99, "shutdown", nullptr) + notification("exit", nullptr);
const std::string kShutdownAnswer = R"({"jsonrpc":"2.0","id":99,"result":null})";

std::string error(const std::string& id, int code) {
  // The message is checked apart: present, and a string.
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":)" + std::to_string(code) + "}}";
}

struct Exchange {
  std::string name;
  std::string input;     // the bytes the client sends (after the handshake, where there is one)
  std::string expected;  // a JSON array: every message after the initialize response
  int status = 0;
  bool handshake = true;
  int64_t maximumLength = kMaximumMessageLength;
};

// Error responses are compared without their message's words, which say
// the problem in prose; every error must have one.
json withoutErrorMessages(json messages) {
  for (json& message : messages) {
    if (message.contains("error")) {
      EXPECT_TRUE(message["error"].contains("message") && message["error"]["message"].is_string() &&
                  !message["error"]["message"].get<std::string>().empty())
          << message;
      message["error"].erase("message");
    }
  }
  return messages;
}

void runExchanges(const std::vector<Exchange>& exchanges) {
  for (const Exchange& exchange : exchanges) {
    SCOPED_TRACE(exchange.name);
    StringInput input((exchange.handshake ? handshake() : "") + exchange.input);
    StringOutput output;
    const int status = runLanguageServer(input, output, "test", exchange.maximumLength);
    json messages = messagesOf(output.bytes());
    if (exchange.handshake) {
      ASSERT_FALSE(messages.empty());
      EXPECT_EQ(messages[0]["id"], 0);
      EXPECT_TRUE(messages[0]["result"].contains("capabilities"));
      messages.erase(messages.begin());
    }
    EXPECT_EQ(withoutErrorMessages(messages), json::parse(exchange.expected));
    EXPECT_EQ(status, exchange.status);
  }
}

TEST(ProtocolExchangeTest, Lifecycle) {
  runExchanges({
      {"shutdown then exit: status 0", kShutdownAndExit, "[" + kShutdownAnswer + "]", 0},
      {"exit alone: status 1", notification("exit", nullptr), "[]", 1},
      {"the end of the input ends the server: status 1", "", "[]", 1},
      {"the end of the input after shutdown: status 0", request(99, "shutdown", nullptr),
       "[" + kShutdownAnswer + "]", 0},
      {"a request before initialize", request(1, "textDocument/hover", positionParams(0, 0)) +
           request(2, "shutdown", nullptr),
       "[" + error("1", -32002) + "," + error("2", -32002) + "]", 1, false},
      {"a notification before initialize is dropped; exit still counts",
       open() + notification("exit", nullptr), "[]", 1, false},
      {"initialize twice", request(1, "initialize", {{"capabilities", json::object()}}),
       "[" + error("1", -32600) + "]", 1},
      {"a request after shutdown", request(99, "shutdown", nullptr) + request(1, "textDocument/hover", positionParams(0, 0)) + notification("exit", nullptr),
       "[" + kShutdownAnswer + "," + error("1", -32600) + "]", 0},
      {"an unknown request", request(7, "textDocument/rename", positionParams(0, 0)),
       "[" + error("7", -32601) + "]", 1},
      {"an unknown notification, and a cancellation, are passed over",
       notification("$/cancelRequest", {{"id", 1}}) + notification("workspace/didSomething", {}) +
           kShutdownAndExit,
       "[" + kShutdownAnswer + "]", 0},
      {"a response from the client is passed over",
       frame(R"({"jsonrpc":"2.0","id":5,"result":null})") + kShutdownAndExit,
       "[" + kShutdownAnswer + "]", 0},
      {"a string id is answered with it", frame(R"({"jsonrpc":"2.0","id":"a","method":"shutdown"})"),
       R"([{"jsonrpc":"2.0","id":"a","result":null}])", 0},
  });
}

TEST(ProtocolExchangeTest, BadInputIsAnsweredAndTheServerReadsOn) {
  const std::string next = request(3, "shutdown", nullptr);
  const std::string answered = R"({"jsonrpc":"2.0","id":3,"result":null})";
  runExchanges({
      {"a body that is no JSON", frame("{not json") + next,
       "[" + error("null", -32700) + "," + answered + "]", 0},
      {"a body that is no UTF-8", frame("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"x\xff\"}") + next,
       "[" + error("null", -32700) + "," + answered + "]", 0},
      {"a batch", frame("[1]") + next, "[" + error("null", -32600) + "," + answered + "]", 0},
      {"JSON that is no object", frame("42") + next,
       "[" + error("null", -32600) + "," + answered + "]", 0},
      {"no jsonrpc member: answered with its id", frame(R"({"id":4,"method":"shutdown"})") + next,
       "[" + error("4", -32600) + "," + answered + "]", 0},
      {"an id that is an object", frame(R"({"jsonrpc":"2.0","id":{},"method":"shutdown"})") + next,
       "[" + error("null", -32600) + "," + answered + "]", 0},
      {"params that are a number", frame(R"({"jsonrpc":"2.0","id":5,"method":"shutdown","params":1})") + next,
       "[" + error("5", -32600) + "," + answered + "]", 0},
      {"a method that is no string", frame(R"({"jsonrpc":"2.0","id":6,"method":1})") + next,
       "[" + error("6", -32600) + "," + answered + "]", 0},
      {"a header without Content-Length", "Content-Type: text\r\n\r\n{}" + next,
       "[" + error("null", -32700) + "," + answered + "]", 0},
      {"a Content-Length that is no number", "Content-Length: ten\r\n\r\n{}" + next,
       "[" + error("null", -32700) + "," + answered + "]", 0},
      {"a negative Content-Length", "Content-Length: -2\r\n\r\n{}" + next,
       "[" + error("null", -32700) + "," + answered + "]", 0},
      {"two Content-Lengths that differ", "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}" + next,
       "[" + error("null", -32700) + "," + answered + "]", 0},
      {"a header line that is no field", "hello\r\nContent-Length: 2\r\n\r\n{}" + next,
       "[" + error("null", -32700) + "," + answered + "]", 0},
      {"header lines ended by LF alone are read", "Content-Length: 50\n\n" +
           std::string(R"({"jsonrpc":"2.0","id":3,"method":"shutdown"}      )"),
       "[" + answered + "]", 0},
      {"a Content-Length shorter than the body: its start is no JSON, then the next message",
       "Content-Length: 5\r\n\r\n{\"jsonrpc\":\"2.0\",\"method\":\"exit\"}" + next,
       "[" + error("null", -32700) + "," + answered + "]", 0},
      {"a Content-Length longer than what is left: a parse error at the end of the input",
       "Content-Length: 100\r\n\r\n{\"jsonrpc\":\"2.0\"}", "[" + error("null", -32700) + "]", 1},
      {"a length above the limit: refused, skipped unread", frame(std::string(2000, ' ')) + next,
       "[" + error("null", -32600) + "," + answered + "]", 0, true, 1000},
      {"a length far above any limit, then the end of the input",
       "Content-Length: 99999999999999999999999\r\n\r\n{}", "[" + error("null", -32600) + "]", 1},
      {"stray line ends between messages", "\r\n\r\n" + next, "[" + answered + "]", 0},
      {"a notification for a document never opened is passed over",
       notification("textDocument/didChange",
                    {{"textDocument", {{"uri", "file:///other.mml"}, {"version", 2}}},
                     {"contentChanges", {{{"text", "x"}}}}}) +
           notification("textDocument/didClose", {{"textDocument", {{"uri", "file:///other.mml"}}}}) +
           notification("textDocument/didOpen", {{"textDocument", 3}}) + next,
       "[" + answered + "]", 0},
      {"a request about a document never opened", request(8, "textDocument/hover", positionParams(0, 0)) + next,
       "[" + error("8", -32602) + "," + answered + "]", 0},
      {"a request without its position", open() + request(9, "textDocument/hover", {{"textDocument", textDocument()}}) + next,
       "[" + kPublished + "," + error("9", -32602) + "," + answered + "]", 0},
  });
}

TEST(ProtocolExchangeTest, DocumentsAndDiagnostics) {
  const std::string published2 =
      R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///song.mml","version":2,"diagnostics":[)";
  runExchanges({
      {"opening publishes the warnings", open() + kShutdownAndExit,
       "[" + kPublished + "," + kShutdownAnswer + "]", 0},
      {"an edit that adds the fix's text: no warning left",
       open() + notification("textDocument/didChange",
                             {{"textDocument", {{"uri", kUri}, {"version", 2}}},
                              {"contentChanges", {{{"range", {{"start", at(1, 27)}, {"end", at(1, 27)}}}, {"text", "v12@1"}}}}}) +
           kShutdownAndExit,
       "[" + kPublished + "," + published2 + "]}}," + kShutdownAnswer + "]", 0},
      {"two edits in one change, the second on the text the first left: the warning moves",
       open() + notification("textDocument/didChange",
                             {{"textDocument", {{"uri", kUri}, {"version", 2}}},
                              {"contentChanges",
                               {{{"range", {{"start", at(1, 0)}, {"end", at(1, 0)}}}, {"text", "; ü\n"}},
                                {{"range", {{"start", at(2, 1)}, {"end", at(2, 1)}}}, {"text", "日"}}}}}) +
           kShutdownAndExit,
       "[" + kPublished + "," + published2 +
           R"({"code":"volume-after-block","message":"after echo block EK1 the note \"c\" at line 3, column 35 plays at the echo's volume \"v6\" and timbre \"@2\"; write \"v12@1\" after \"EKOF\" to play it as the block's main notes","range":{"start":{"line":2,"character":28},"end":{"line":2,"character":28}},"severity":2,"source":"quilvane"}]}},)" +
           kShutdownAnswer + "]",
       0},
      {"a whole new text", open() + notification("textDocument/didChange",
                                                 {{"textDocument", {{"uri", kUri}, {"version", 2}}},
                                                  {"contentChanges", {{{"text", "c d e"}}}}}) +
                               kShutdownAndExit,
       "[" + kPublished + "," + published2 + "]}}," + kShutdownAnswer + "]", 0},
      {"saving changes nothing; closing clears the diagnostics",
       open() + notification("textDocument/didSave", {{"textDocument", textDocument()}}) +
           notification("textDocument/didClose", {{"textDocument", textDocument()}}) +
           request(5, "textDocument/hover", positionParams(0, 0)) + kShutdownAndExit,
       "[" + kPublished +
           R"(,{"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///song.mml","diagnostics":[]}},)" +
           error("5", -32602) + "," + kShutdownAnswer + "]",
       0},
  });
}

TEST(ProtocolExchangeTest, SettingsSilenceAndRaiseKinds) {
  const std::string publishedEmpty =
      R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///song.mml","version":1,"diagnostics":[]}})";
  std::string asError = kPublished;
  asError.replace(asError.find("\"severity\":2"), 12, "\"severity\":1");
  // In initializationOptions.
  {
    StringInput input(handshake(json::object(), {{"warnings", {{"disabled", {"volume-after-block"}}}}}) +
                      open() + kShutdownAndExit);
    StringOutput output;
    EXPECT_EQ(runLanguageServer(input, output), 0);
    const json messages = messagesOf(output.bytes());
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], json::parse(publishedEmpty));
  }
  runExchanges({
      {"errors through didChangeConfiguration, under \"quilvane\": the open song again",
       open() + notification("workspace/didChangeConfiguration",
                             {{"settings", {{"quilvane", {{"warnings", {{"errors", {"volume-after-block"}}}}}}}}}) +
           kShutdownAndExit,
       "[" + kPublished + "," + asError + "," + kShutdownAnswer + "]", 0},
      {"\"all\" makes every kind an error",
       open() + notification("workspace/didChangeConfiguration",
                             {{"settings", {{"warnings", {{"errors", {"all"}}}}}}}) +
           kShutdownAndExit,
       "[" + kPublished + "," + asError + "," + kShutdownAnswer + "]", 0},
      {"a name that is no kind: said, the rest applied",
       open() + notification("workspace/didChangeConfiguration",
                             {{"settings", {{"warnings", {{"disabled", {"volume-after-block", "volume"}}}}}}}) +
           kShutdownAndExit,
       "[" + kPublished +
           R"(,{"jsonrpc":"2.0","method":"window/showMessage","params":{"type":2,"message":"quilvane settings: \"warnings.disabled\" names no warning kind \"volume\""}},)" +
           publishedEmpty + "," + kShutdownAnswer + "]",
       0},
      {"settings without \"warnings\" change nothing",
       open() + notification("workspace/didChangeConfiguration", {{"settings", nullptr}}) + kShutdownAndExit,
       "[" + kPublished + "," + kShutdownAnswer + "]", 0},
  });
}

}  // namespace
}  // namespace quilvane
