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

// A client's input held in memory. Once the string is used up, read returns 0, which is how the
// rows without an exit message bring the server to the end of its input.
class StringInput : public MessageInput {
 public:
  explicit StringInput(std::string bytes) : bytes_(std::move(bytes)) {}
  size_t read(char* buffer, size_t count) override {
    // Gives at most what is left. At the end of the input the difference is 0 and nothing is
    // copied; at_ grows by no more than this amount, so it never passes the size and the unsigned
    // subtraction cannot wrap.
    const size_t given = std::min(count, bytes_.size() - at_);
    bytes_.copy(buffer, given, at_);
    at_ += given;
    return given;
  }

 private:
  std::string bytes_;
  // Count of bytes already given, and so the index of the next one; it stays within 0 and
  // bytes_.size().
  size_t at_ = 0;
};

// Collects the server's output in one string. Each write is appended, so how the server divides
// its output into writes leaves no trace here; messagesOf finds the messages again from their
// headers.
class StringOutput : public MessageOutput {
 public:
  // Reports success each time; the failing case has a class of its own in
  // AnOutputThatFailsEndsTheServer.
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
  // The length counts bytes, not characters: the body "[1]" gets 3, and an "é" in a body adds 2.
  // Since the body is taken as it stands, rows can frame text that is no JSON at all.
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
std::string request(int id, const std::string& method, const json& params) {
  // A null params is sent as "params":null rather than left out. dump throws on a string that is
  // no UTF-8, so the row with such a body passes its bytes to frame by hand.
  return frame(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
}
std::string notification(const std::string& method, const json& params) {
  // Without an id, JSON-RPC allows no response, so what an expected list shows after a
  // notification is a message the server sends of its own accord, such as published diagnostics.
  return frame(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}.dump());
}

// The messages of the server's output, each checked to be framed exactly.
json messagesOf(const std::string& output) {
  // Starts as an empty array, not as a default json, which would be null: a server that writes
  // nothing has to compare equal to the "[]" of a row.
  json messages = json::array();
  size_t at = 0;
  while (at < output.size()) {
    const std::string prefix = "Content-Length: ";
    // Checks the header at this very place, so a stray byte between two messages fails here, with
    // the rest of the output shown.
    EXPECT_EQ(output.compare(at, prefix.size(), prefix), 0) << output.substr(at);
    const size_t headerEnd = output.find("\r\n\r\n", at);
    if (headerEnd == std::string::npos) break;
    // Takes the digits between the prefix and the blank line. With "Content-Length: 42" at
    // position 0 the prefix is 16 long and headerEnd is 18, so two characters are read and the
    // body starts at 22.
    const size_t length = std::stoul(output.substr(at + prefix.size(), headerEnd - at - prefix.size()));
    const size_t bodyStart = headerEnd + 4;
    // substr cuts a range that is too long without complaint, so a told length beyond the output
    // has to be caught here.
    EXPECT_LE(bodyStart + length, output.size());
    messages.push_back(json::parse(output.substr(bodyStart, length)));
    // Moves on by the told length alone. A length wrong by even one byte either breaks the parse
    // above or puts the next prefix check in the wrong place.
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
// The value is a JSON string literal, with its outer quotes and its inner ones escaped, so that
// kDiagnostic can splice it in as it is. Its line and column count from 1, unlike the ranges.
const std::string kWarning =
    R"("after echo block EK1 the note \"c\" at line 2, column 32 plays at the echo's volume \"v6\" and timbre \"@2\"; write \"v12@1\" after \"EKOF\" to play it as the block's main notes")";
// The range counts from 0 and is empty: in the song's second line "EKOF" takes characters 23 to
// 26, so 27 is the place just after it, where the fix is inserted. Built from kWarning, which must
// stay defined above it, as constants of one file are initialized in order.
const std::string kDiagnostic =
    R"({"code":"volume-after-block","message":)" + kWarning +
    R"(,"range":{"start":{"line":1,"character":27},"end":{"line":1,"character":27}},"severity":2,"source":"quilvane"})";
// What opening kSong under kUri publishes. The version 1 is the one that open sends.
const std::string kPublished = R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///song.mml","version":1,"diagnostics":[)" + kDiagnostic + "]}}";
// An insertion, as its range is empty: applied to the song it gives "EKOFv12@1 r4 c2", so that the
// c2 no longer plays as an echo.
const std::string kFixEdit = R"({"changes":{"file:///song.mml":[{"range":{"start":{"line":1,"character":27},"end":{"line":1,"character":27}},"newText":"v12@1"}]}})";

json textDocument() { return {{"uri", kUri}}; }
// Opens the text under kUri as version 1. Both are repeated in the expected publications, so they
// change together.
std::string open(const std::string& text = kSong) {
  return notification("textDocument/didOpen",
                      {{"textDocument", {{"uri", kUri}, {"languageId", "mml"}, {"version", 1}, {"text", text}}}});
}
// A position in the protocol's terms: line and character both count from 0.
json at(int line, int character) { return {{"line", line}, {"character", character}}; }
json positionParams(int line, int character) {
  return {{"textDocument", textDocument()}, {"position", at(line, character)}};
}
// The two messages that open a session. The initialize request has id 0, which runExchanges looks
// for, and "initialized" draws no answer.
std::string handshake(const json& capabilities = json::object(), const json& options = nullptr) {
  json params = {{"capabilities", capabilities}};
  // Without options the member is left out altogether, not sent as null.
  if (!options.is_null()) params["initializationOptions"] = options;
  return request(0, "initialize", params) + notification("initialized", json::object());
}
// The orderly end of a session. Id 99 keeps its answer apart from those of the small ids used in
// the rows.
const std::string kShutdownAndExit =
    request(99, "shutdown", nullptr) + notification("exit", nullptr);
const std::string kShutdownAnswer = R"({"jsonrpc":"2.0","id":99,"result":null})";

// The id is given as JSON text, so "4" stands for a number and "null" for a request whose id could
// not be read. The result has no message member and matches only after withoutErrorMessages has
// taken the server's away.
std::string error(const std::string& id, int code) {
  // The message is checked apart: present, and a string.
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":)" + std::to_string(code) + "}}";
}

// Rows are filled by position, so the order of the fields matters, and a new one belongs at the
// end, with a default.
struct Exchange {
  std::string name;
  std::string input;     // the bytes the client sends (after the handshake, where there is one)
  std::string expected;  // a JSON array: every message after the initialize response
  // 0 where a shutdown was accepted before the session ended, 1 where it was not.
  int status = 0;
  // False for rows about what comes before initialize: nothing is put in front of their input, and
  // no initialize response is taken off the output.
  bool handshake = true;
  // Lowered in one row, to 1000, so that a body of 2000 bytes is too long without a huge input.
  int64_t maximumLength = kMaximumMessageLength;
};

// Error responses are compared without their message's words, which say
// the problem in prose; every error must have one.
json withoutErrorMessages(json messages) {
  for (json& message : messages) {
    if (message.contains("error")) {
      // Looks for the member before reading it: on a json that is not const, operator[] would add
      // a missing one as null.
      EXPECT_TRUE(message["error"].contains("message") && message["error"]["message"].is_string() &&
                  !message["error"]["message"].get<std::string>().empty())
          << message;
      // Taken out of the copy passed in, so the rest of the error, its id and code, is still
      // compared exactly.
      message["error"].erase("message");
    }
  }
  return messages;
}

// Runs each row as a session with its own streams, so no row depends on another. Two things are
// compared: the list of messages, in order and in full, and the exit status. A surplus message
// fails a row just as a missing one does.
void runExchanges(const std::vector<Exchange>& exchanges) {
  for (const Exchange& exchange : exchanges) {
    SCOPED_TRACE(exchange.name);
    StringInput input((exchange.handshake ? handshake() : "") + exchange.input);
    StringOutput output;
    const int status = runLanguageServer(input, output, "test", exchange.maximumLength);
    json messages = messagesOf(output.bytes());
    if (exchange.handshake) {
      // Fatal, because the next lines index the first message. It returns from runExchanges, so
      // the rows after this one are not run either.
      ASSERT_FALSE(messages.empty());
      EXPECT_EQ(messages[0]["id"], 0);
      EXPECT_TRUE(messages[0]["result"].contains("capabilities"));
      // Drops the initialize response, so that a row's expected list begins with what its own
      // input caused.
      messages.erase(messages.begin());
    }
    // Compared as JSON values: the order of members in an object makes no difference, the order of
    // messages does.
    EXPECT_EQ(withoutErrorMessages(messages), json::parse(exchange.expected));
    EXPECT_EQ(status, exchange.status);
  }
}

// The exit status follows from whether shutdown was accepted, not from how the session ends: after
// it, both exit and the end of the input give 0, without it both give 1. A shutdown refused before
// initialize does not count, and a request refused after shutdown does not undo it.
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

// Each bad input gets one error, and where a message follows it the server must still read that
// one. The error carries the request's id where one can be read, as with 4, 5 and 6, and null
// otherwise.
TEST(ProtocolExchangeTest, BadInputIsAnsweredAndTheServerReadsOn) {
  // Put after the bad input to show that the server found the start of the next message. Being a
  // shutdown, it also makes the status 0 when the input then ends.
  const std::string next = request(3, "shutdown", nullptr);
  const std::string answered = R"({"jsonrpc":"2.0","id":3,"result":null})";
  // In several rows bytes of the refused message are left before the next header. A length of 5
  // takes just {"jso, and the rest of that body must cause no second error, nor may the "exit" in
  // it be obeyed. A broken header or body gives -32700; a length that is a number but too large
  // gives -32600, even one of 23 digits, which no 64-bit integer holds.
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

// Follows one document through open, change, save and close. Opening and changing publish the full
// list of warnings for the new version, an empty list when none is left; saving publishes nothing;
// closing publishes an empty list without a version, after which a request about the document is
// refused.
TEST(ProtocolExchangeTest, DocumentsAndDiagnostics) {
  // Left open after the bracket of the list: a row adds its diagnostics, if it has them, and the
  // closing "]}}".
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

// Settings reach the server at initialize or by a later notification, bare or under "quilvane". A
// later change that names kinds publishes the open song again at once, still as version 1, since
// its text is the same.
TEST(ProtocolExchangeTest, SettingsSilenceAndRaiseKinds) {
  const std::string publishedEmpty =
      R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///song.mml","version":1,"diagnostics":[]}})";
  std::string asError = kPublished;
  // 12 is the length of "severity":2 with its quotes, so just the digit changes.
  asError.replace(asError.find("\"severity\":2"), 12, "\"severity\":1");
  // In initializationOptions.
  {
    // Not a row of runExchanges, whose handshake takes no options; the initialize response
    // therefore stays at index 0 and the publication is at 1.
    StringInput input(handshake(json::object(), {{"warnings", {{"disabled", {"volume-after-block"}}}}}) +
                      open() + kShutdownAndExit);
    StringOutput output;
    EXPECT_EQ(runLanguageServer(input, output), 0);
    const json messages = messagesOf(output.bytes());
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], json::parse(publishedEmpty));
  }
  // In the row with an unknown name, "volume" begins a real kind's name and is refused all the
  // same: names are matched whole. The message about it comes before the new publication. Settings
  // of null bring no publication at all, not even a repeated one.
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

// The same block is reported at different characters according to the encoding agreed at
// initialize. UTF-8 is taken when offered, even listed second; otherwise it is UTF-16, the
// protocol's default.
TEST(ProtocolExchangeTest, PositionsInTheEncodingTheClientOffers) {
  // CR LF line ends; before the "EK0", an accent, Japanese and an emoji.
  const std::string song =
      "@EK1 = { 8 16 v12 v6 @1 @2 }\r\n"
      "B \xC3\xA9\xE6\x97\xA5\xE6\x9C\xAC\xF0\x9F\x8E\xB5 EK0 c\r\n";
  struct Case {
    const char* what;
    json capabilities;
    const char* encoding;
    int start;
    // The end is exclusive: three more than start, as "EK0" is ASCII and has the same length in
    // both encodings.
    int end;
  };
  const std::vector<Case> cases = {
      {"no offer: UTF-16", json::object(), "utf-16", 8, 11},
      {"UTF-16 and UTF-32 offered: UTF-16", {{"general", {{"positionEncodings", {"utf-16", "utf-32"}}}}}, "utf-16", 8, 11},
      {"UTF-8 offered: UTF-8", {{"general", {{"positionEncodings", {"utf-16", "utf-8"}}}}}, "utf-8", 15, 18},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    // The hover at the character after "EK": on the block below, in the
    // same encoding (the EK1 at line 2, column 2).
    StringInput input(handshake(row.capabilities) + open(song + "A EK1 c EKOF\r\n") +
                      request(1, "textDocument/definition", positionParams(2, 3)) + kShutdownAndExit);
    StringOutput output;
    EXPECT_EQ(runLanguageServer(input, output), 0);
    const json messages = messagesOf(output.bytes());
    // Fatal, as the lines below index up to the third message: the initialize response, the
    // publication, the definition's answer and the shutdown's.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0]["result"]["capabilities"]["positionEncoding"], row.encoding);
    const json& diagnostic = messages[1]["params"]["diagnostics"][0];
    EXPECT_EQ(diagnostic["code"], "zero-block");
    EXPECT_EQ(diagnostic["range"], json({{"start", at(1, row.start)}, {"end", at(1, row.end)}}));
    // The place found is the "@EK1" that opens the song, characters 0 to 4; that line is ASCII, so
    // the range is the same in each case.
    EXPECT_EQ(messages[2]["result"]["range"], json({{"start", at(0, 0)}, {"end", at(0, 4)}}));
  }
}

TEST(ProtocolExchangeTest, CodeActions) {
  // Asks at a single position, with an empty range. The client's list of diagnostics is empty too,
  // so the warning attached to the quick fix in the answer is one the server found for itself.
  auto codeAction = [](int id, int line, int character, const json& only) {
    json context = {{"diagnostics", json::array()}};
    // A null only means no filter, and the member is left out.
    if (!only.is_null()) context["only"] = only;
    return request(id, "textDocument/codeAction",
                   {{"textDocument", textDocument()},
                    {"range", {{"start", at(line, character)}, {"end", at(line, character)}}},
                    {"context", context}});
  };
  const std::string quickfix =
      R"({"title":"Write \"v12@1\" after \"EKOF\" to play it as the block's main notes","kind":"quickfix","isPreferred":true,"diagnostics":[)" +
      kDiagnostic + R"(],"edit":)" + kFixEdit + "}";
  // The delimiter j is needed because the title ends in a parenthesis followed by a quote, which
  // would close a plain raw string.
  const std::string fixAll =
      R"j({"title":"Fix every warning that has a certain fix (1 warning)","kind":"source.fixAll","edit":)j" +
      kFixEdit + "}";
  const std::string restore =
      R"j({"title":"Restore octave, volume and timbre after every block (1 block)","kind":"source.quilvane.restore","edit":)j" +
      kFixEdit + "}";
  // The quick fix depends on the position, the two source actions do not. A filter takes in the
  // kinds below it: "source" selects both "source.fixAll" and "source.quilvane.restore". With one
  // block and one warning the three actions hold the same edit. The status is 1 because these
  // sessions end without a shutdown.
  runExchanges({
      {"at the warning: its fix, and the whole song's", open() + codeAction(1, 1, 27, nullptr),
       "[" + kPublished + R"(,{"jsonrpc":"2.0","id":1,"result":[)" + quickfix + "," + fixAll + "," +
           restore + "]}]",
       1},
      {"elsewhere: the whole song's only", open() + codeAction(1, 0, 0, nullptr),
       "[" + kPublished + R"(,{"jsonrpc":"2.0","id":1,"result":[)" + fixAll + "," + restore + "]}]", 1},
      {"only quick fixes", open() + codeAction(1, 1, 27, {"quickfix"}),
       "[" + kPublished + R"(,{"jsonrpc":"2.0","id":1,"result":[)" + quickfix + "]}]", 1},
      {"only source actions, by the kind above theirs", open() + codeAction(1, 1, 27, {"source"}),
       "[" + kPublished + R"(,{"jsonrpc":"2.0","id":1,"result":[)" + fixAll + "," + restore + "]}]", 1},
      {"a song with nothing to fix: none", open("c d e\n") + codeAction(1, 0, 0, nullptr),
       R"([{"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///song.mml","version":1,"diagnostics":[]}},{"jsonrpc":"2.0","id":1,"result":[]}])",
       1},
  });
  // Versioned edits where the client takes them.
  StringInput input(handshake({{"workspace", {{"workspaceEdit", {{"documentChanges", true}}}}}}) + open() +
                    codeAction(1, 1, 27, {"quickfix"}));
  StringOutput output;
  // The status is not looked at: the input ends without a shutdown, a case that Lifecycle covers.
  runLanguageServer(input, output);
  const json messages = messagesOf(output.bytes());
  ASSERT_EQ(messages.size(), 3u);
  // The same insertion in the other form: a list of documents, each with the version its edits
  // were made for, in place of a map from URI to edits. The edits are taken out of kFixEdit, so
  // the two forms cannot drift apart.
  EXPECT_EQ(messages[2]["result"][0]["edit"],
            json::parse(R"({"documentChanges":[{"textDocument":{"uri":"file:///song.mml","version":1},"edits":)" +
                        json::parse(kFixEdit)["changes"][kUri].dump() + "}]}"));
}

TEST(ProtocolExchangeTest, HoverDefinitionSymbolsAndCompletion) {
  // The range runs from "EK1" to the end of "EKOF", 13 to 27, so any position in the block gives
  // this answer. In the expansion the notes c, e and g have the first length, volume and timbre,
  // and the echo after each has the second: after e it sounds c, after g it sounds e.
  const std::string blockHover =
      R"({"contents":{"kind":"markdown","value":"**EK1**: echo block on channel A\n\nUses the definition on line 1: `@EK1 = { 8 16 v12 v6 @1 @2 }`\n\nExpands to:\n```mml\nv12@1c8v6@2c16v12@1e8v6@2c16v12@1g8v6@2e16\n```\n\nWith --restore, followed by `v12@1`.\n"},"range":{"start":{"line":1,"character":13},"end":{"line":1,"character":27}}})";
  const std::string definitionHover =
      R"({"contents":{"kind":"markdown","value":"**@EK1**: echo definition 1\n\n- length: `8`\n- length2: `16`\n- notevol: `v12`\n- echovol: `v6`\n- timbre: `@1`\n- timebre2: `@2`\n- echomode: (empty) — style 1: a short echo of the note before\n"},"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":28}}})";
  // Covers "@EK1" alone, not the whole definition as the hover's range does.
  const std::string definitionPlace =
      R"({"uri":"file:///song.mml","range":{"start":{"line":0,"character":0},"end":{"line":0,"character":4}}})";
  // The result is JSON text, so a row can pass "null" for a place where there is nothing to say.
  auto answer = [](int id, const std::string& result) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)" + result + "}";
  };
  // The diagnostics published when the song opens, given as their list.
  auto published = [](const std::string& diagnostics) {
    return R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///song.mml","version":1,"diagnostics":)" +
           diagnostics + "}}";
  };
  // A definition is found at 16 too, the place just after "EK1", where a cursor stands once the
  // name is typed. Completion replaces what stands before the cursor in the word or field: "EK" at
  // 2 to 4, the "3" at 11 to 12, nothing at 25. Values are offered though they do not begin with
  // that "3"; they come from the other definitions, while the last field offers its three styles.
  runExchanges({
      {"hover: on the opening, inside the block, on a definition, elsewhere",
       open() + request(1, "textDocument/hover", positionParams(1, 14)) +
           request(2, "textDocument/hover", positionParams(1, 26)) +
           request(3, "textDocument/hover", positionParams(0, 10)) +
           request(4, "textDocument/hover", positionParams(1, 2)),
       "[" + kPublished + "," + answer(1, blockHover) + "," + answer(2, blockHover) + "," +
           answer(3, definitionHover) + "," + answer(4, "null") + "]",
       1},
      {"definition: from EK1 to @EK1; not from the notes",
       open() + request(1, "textDocument/definition", positionParams(1, 13)) +
           request(2, "textDocument/definition", positionParams(1, 16)) +
           request(3, "textDocument/definition", positionParams(1, 19)),
       "[" + kPublished + "," + answer(1, definitionPlace) + "," + answer(2, definitionPlace) + "," +
           answer(3, "null") + "]",
       1},
      {"definition: none for a number no definition fills",
       open("EK3 c EKOF @EK1 = { 8 }\n") + request(1, "textDocument/definition", positionParams(0, 1)),
       "[" + published(R"([{"code":"undefined-definition","message":"echo block EK3 uses definition 3, which no \"@EK\" defines; it is expanded with empty fields; define it on a line of its own, such as \"@EK3 = { 8 16 v12 v6 }\"","range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"severity":2,"source":"quilvane"}])") + "," + answer(1, "null") + "]", 1},
      {"symbols, as SymbolInformation for a client that takes no hierarchy",
       open() + request(1, "textDocument/documentSymbol", {{"textDocument", textDocument()}}),
       "[" + kPublished + "," +
           answer(1, R"([{"name":"@EK1","kind":14,"location":{"uri":"file:///song.mml","range":{"start":{"line":0,"character":0},"end":{"line":0,"character":28}}}},{"name":"EK1","kind":24,"location":{"uri":"file:///song.mml","range":{"start":{"line":1,"character":13},"end":{"line":1,"character":27}}}}])") +
           "]",
       1},
      {"completion after EK: the defined numbers",
       open("@EK1 = { 8 16 v12 v6 }\n@EK12 = { 4 8 v9 v3 @3 @4 2 }\nA EK\n") +
           request(1, "textDocument/completion", positionParams(2, 4)),
       "[" + published("[]") + "," +
           answer(1, R"({"isIncomplete":false,"items":[{"label":"EK1","kind":21,"detail":"@EK1 = { 8 16 v12 v6 }","filterText":"EK1","textEdit":{"newText":"EK1","range":{"start":{"line":2,"character":2},"end":{"line":2,"character":4}}}},{"label":"EK12","kind":21,"detail":"@EK12 = { 4 8 v9 v3 @3 @4 2 }","filterText":"EK12","textEdit":{"newText":"EK12","range":{"start":{"line":2,"character":2},"end":{"line":2,"character":4}}}}]})") + "]",
       1},
      {"completion inside a definition's braces: the field's values elsewhere",
       open("@EK1 = { 8 16 v12 v6 }\n@EK2 = { 4 8 v9 v3 @3 @4 2 }\n@EK3 = { 8 3\n") +
           request(1, "textDocument/completion", positionParams(2, 12)) +
           request(2, "textDocument/completion", positionParams(1, 25)),
       "[" + published(R"([{"code":"missing-brace","message":"definition 3 has no \"}\" on its line, so its field length2 took in a line end and what follows: \"3\\n\"; end the definition with \"}\"","range":{"end":{"character":1,"line":2},"start":{"character":0,"line":2}},"severity":2,"source":"quilvane"}])") + "," +
           answer(1, R"({"isIncomplete":false,"items":[{"label":"16","kind":12,"detail":"length2 of @EK1","filterText":"16","textEdit":{"newText":"16","range":{"start":{"line":2,"character":11},"end":{"line":2,"character":12}}}},{"label":"8","kind":12,"detail":"length2 of @EK2","filterText":"8","textEdit":{"newText":"8","range":{"start":{"line":2,"character":11},"end":{"line":2,"character":12}}}}]})") + "," +
           answer(2, R"({"isIncomplete":false,"items":[{"label":"1","kind":12,"detail":"style 1: a short echo of the note before","filterText":"1","textEdit":{"newText":"1","range":{"start":{"line":1,"character":25},"end":{"line":1,"character":25}}}},{"label":"2","kind":12,"detail":"style 2: each echo split into two notes of half its length","filterText":"2","textEdit":{"newText":"2","range":{"start":{"line":1,"character":25},"end":{"line":1,"character":25}}}},{"label":"3","kind":12,"detail":"style 3: the note itself, an octave lower","filterText":"3","textEdit":{"newText":"3","range":{"start":{"line":1,"character":25},"end":{"line":1,"character":25}}}}]})") + "]",
       1},
  });
}

// What the client says it takes shapes the answers: symbols as a hierarchy,
// hover as plain text.
TEST(ProtocolExchangeTest, AnswersInTheFormsTheClientTakes) {
  // Both capabilities are declared in one session; without them the rows above get flat symbols
  // with a location, and markdown.
  StringInput input(
      handshake({{"textDocument",
                  {{"documentSymbol", {{"hierarchicalDocumentSymbolSupport", true}}},
                   {"hover", {{"contentFormat", {"plaintext"}}}}}}}) +
      open() + request(1, "textDocument/documentSymbol", {{"textDocument", textDocument()}}) +
      request(2, "textDocument/hover", positionParams(1, 14)) + kShutdownAndExit);
  StringOutput output;
  EXPECT_EQ(runLanguageServer(input, output), 0);
  const json messages = messagesOf(output.bytes());
  ASSERT_EQ(messages.size(), 5u);
  // With a hierarchy each symbol has two ranges: the whole definition or block, and inside it the
  // name alone, such as 13 to 16 for "EK1" in 13 to 27.
  EXPECT_EQ(messages[2]["result"], json::parse(R"([
    {"name":"@EK1","kind":14,"detail":"8 16 v12 v6 @1 @2",
     "range":{"start":{"line":0,"character":0},"end":{"line":0,"character":28}},
     "selectionRange":{"start":{"line":0,"character":0},"end":{"line":0,"character":4}}},
    {"name":"EK1","kind":24,"detail":"channel A",
     "range":{"start":{"line":1,"character":13},"end":{"line":1,"character":27}},
     "selectionRange":{"start":{"line":1,"character":13},"end":{"line":1,"character":16}}}])"));
  EXPECT_EQ(messages[3]["result"]["contents"]["kind"], "plaintext");
  const std::string hover = messages[3]["result"]["contents"]["value"];
  EXPECT_EQ(hover.find('`'), std::string::npos) << hover;
  // In plain text the expansion is set off by four spaces instead of a fence, so no backtick is
  // left in the hover.
  EXPECT_NE(hover.find("    v12@1c8v6@2c16v12@1e8v6@2c16v12@1g8v6@2e16\n"), std::string::npos) << hover;
}

// The diagnostics are written as text: a URI with quotes, a backslash and
// control characters comes back as the same string.
TEST(ProtocolExchangeTest, DiagnosticsOfAnyUriAreJson) {
  // The client's side escapes these characters through dump, so the server reads the URI as this
  // very string and has to escape it again when it writes.
  const std::string uri = "file:///a\"b\\c\x01\t\xC3\xA9.mml";
  StringInput input(handshake() +
                    notification("textDocument/didOpen",
                                 {{"textDocument", {{"uri", uri}, {"languageId", "mml"}, {"version", 7}, {"text", kSong}}}}) +
                    kShutdownAndExit);
  StringOutput output;
  EXPECT_EQ(runLanguageServer(input, output), 0);
  const json messages = messagesOf(output.bytes());
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1]["params"]["uri"], uri);
  EXPECT_EQ(messages[1]["params"]["version"], 7);
  // Nothing in a diagnostic depends on the URI, so the list is the one expected for kUri.
  EXPECT_EQ(messages[1]["params"]["diagnostics"], json::array({json::parse(kDiagnostic)}));
}

// The line of kSong with its block, `lines` times: one warning a line, at
// column 27, about 5 MB of diagnostics for 20,000 lines, more than one
// piece of the server's output holds.
std::string songWithWarnings(int lines) {
  std::string song = "@EK1 = { 8 16 v12 v6 @1 @2 }\n";
  for (int count = 0; count < lines; ++count) song += "A t150 o4 l8 EK1 c e g EKOF r4 c2\n";
  return song;
}

// A publication longer than a piece comes in pieces, and the client reads
// one whole message, its length told exactly, with every warning in it.
TEST(ProtocolExchangeTest, DiagnosticsLongerThanAPieceAreOneMessage) {
  const int lines = 20000;
  StringInput input(handshake() + open(songWithWarnings(lines)) + kShutdownAndExit);
  StringOutput output;
  EXPECT_EQ(runLanguageServer(input, output), 0);
  // Over 4 MiB, that is 4,194,304 bytes: makes sure that the song is still long enough for the
  // case this test is about, should the messages become shorter.
  EXPECT_GT(output.bytes().size(), size_t{4} << 20);
  const json messages = messagesOf(output.bytes());
  ASSERT_EQ(messages.size(), 3u);
  const json& diagnostics = messages[1]["params"]["diagnostics"];
  ASSERT_EQ(diagnostics.size(), static_cast<size_t>(lines));
  EXPECT_EQ(diagnostics[0], json::parse(kDiagnostic));
  for (int count = 0; count < lines; ++count) {
    // Fatal, so that one slip in the order stops the loop instead of reporting thousands of lines.
    ASSERT_EQ(diagnostics[count]["range"]["start"], at(count + 1, 27)) << count;
  }
  // The shutdown's answer is found just after the long message, so the length told for it was
  // exact.
  EXPECT_EQ(messages[2], json::parse(kShutdownAnswer));
}

// A client that goes away in the middle of a long message: the server
// stops there with status 1.
TEST(ProtocolExchangeTest, AnOutputThatFailsEndsTheServer) {
  // Takes a little output and then refuses. The answer to initialize gets through, and the failure
  // falls inside the publication of about 5 MB.
  class OutputThatFails : public MessageOutput {
   public:
    bool write(std::string_view bytes) override {
      written_ += bytes.size();
      // Fails from the write that brings the total to 2 MiB, 2,097,152 bytes, and for each write
      // after it, since the total never goes down.
      return written_ < (size_t{2} << 20);
    }

   private:
    size_t written_ = 0;
  };
  // The input still holds a shutdown and an exit. A server that read on after the failed write
  // would reach them and end with 0, so the status of 1 shows that it stopped.
  StringInput input(handshake() + open(songWithWarnings(20000)) + kShutdownAndExit);
  OutputThatFails output;
  EXPECT_EQ(runLanguageServer(input, output), 1);
}

}  // namespace
}  // namespace quilvane
