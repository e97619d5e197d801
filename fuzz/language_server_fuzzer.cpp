// Two things the language server takes from the client, fed arbitrary
// bytes (the first byte chooses):
//   - even: the bytes of standard input, read as messages and served by the
//     whole server (framing, JSON-RPC, documents, every feature); it must
//     answer and end, never crash or hang, and frame whatever it writes;
//   - odd: a document and a run of edits made through the protocol's
//     positions; after each, the document must be what a document made
//     afresh from its text is (the same lines), and every character
//     boundary must go to a position and back to itself, in both encodings.
// Any crash, sanitizer report or broken promise stops the fuzzer with the input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "language_server/document_store.h"
#include "language_server/language_server.h"
#include "language_server/text_document.h"

namespace {

using quilvane::DocumentPosition;
using quilvane::Json;
using quilvane::PositionEncoding;
using quilvane::TextDocument;

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "language server fuzzer: %s\n", what);
  std::abort();
}

class BytesInput : public quilvane::MessageInput {
 public:
  explicit BytesInput(std::string_view bytes) : bytes_(bytes) {}
  size_t read(char* buffer, size_t count) override {
    const size_t given = std::min(count, bytes_.size());
    bytes_.copy(buffer, given);
    bytes_.remove_prefix(given);
    return given;
  }

 private:
  std::string_view bytes_;
};

// The server's output as a client reads it: a stream of framed messages,
// which may come in pieces. Each message must have a header with a
// Content-Length that tells its body exactly, a body that is JSON, and the
// stream must end where a message ends.
class BytesOutput : public quilvane::MessageOutput {
 public:
  bool write(std::string_view bytes) override {
    stream_.append(bytes);
    for (;;) {
      const size_t headerEnd = stream_.find("\r\n\r\n");
      if (headerEnd == std::string::npos) return true;
      const std::string_view prefix = "Content-Length: ";
      if (stream_.compare(0, prefix.size(), prefix) != 0) broken("a message written without its header");
      const size_t length = std::stoull(stream_.substr(prefix.size(), headerEnd - prefix.size()));
      if (stream_.size() < headerEnd + 4 + length) return true;  // the rest of it is to come
      if (!Json::accept(stream_.substr(headerEnd + 4, length))) {
        broken("a body that is no JSON, or a Content-Length that lies");
      }
      stream_.erase(0, headerEnd + 4 + length);
    }
  }
  void checkEnded() const {
    if (!stream_.empty()) broken("the output ended inside a message");
  }

 private:
  std::string stream_;
};

// Well-formed UTF-8, as JSON text brings it: no stray or missing
// continuation bytes, no overlong forms, no surrogates, nothing past U+10FFFF.
bool isUtf8(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
      ++at;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (at + length > text.size()) return false;
    for (size_t next = 1; next < length; ++next) {
      const auto byte = static_cast<unsigned char>(text[at + next]);
      if ((byte & 0xC0) != 0x80) return false;
      code = (code << 6) | (byte & 0x3F);
    }
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    at += length;
  }
  return true;
}

void checkDocument(const TextDocument& document) {
  const TextDocument afresh(document.text());
  if (afresh.lineCount() != document.lineCount()) broken("lines differ from a fresh document");
  for (int64_t line = 0; line < document.lineCount(); ++line) {
    if (afresh.lineStart(line) != document.lineStart(line)) broken("a line start differs");
  }
  const std::string& text = document.text();
  for (const PositionEncoding encoding : {PositionEncoding::utf16, PositionEncoding::utf8}) {
    for (size_t offset = 0; offset <= text.size(); ++offset) {
      const bool boundary = offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
      // The byte after a CR of a CR LF is inside the line end.
      const bool insideLineEnd = offset > 0 && offset < text.size() && text[offset] == '\n' && text[offset - 1] == '\r';
      if (!boundary || insideLineEnd) continue;
      const DocumentPosition position = document.positionOf(static_cast<int64_t>(offset), encoding);
      if (document.offsetOf(position, encoding) != static_cast<int64_t>(offset)) {
        broken("a position does not lead back to its offset");
      }
    }
  }
}

void fuzzEdits(std::string_view data) {
  // The text up to the first 0 byte, then edits of five bytes each (line,
  // character, lines and characters to the end, the length of the text)
  // followed by their text.
  const size_t end = std::min(data.find('\0'), data.size());
  std::string text(data.substr(0, end));
  data.remove_prefix(std::min(end + 1, data.size()));
  if (!isUtf8(text)) return;
  TextDocument document(text);
  checkDocument(document);
  const PositionEncoding encoding = text.size() % 2 == 0 ? PositionEncoding::utf16 : PositionEncoding::utf8;
  while (data.size() >= 5) {
    const auto byte = [&](size_t index) { return static_cast<unsigned char>(data[index]); };
    const DocumentPosition start{byte(0) % 16, byte(1) % 32};
    const DocumentPosition stop{start.line + byte(2) % 3, byte(3) % 32};
    const size_t length = std::min<size_t>(byte(4) % 8, data.size() - 5);
    const std::string inserted(data.substr(5, length));
    data.remove_prefix(5 + length);
    if (!isUtf8(inserted)) continue;
    const Json changes = Json::array(
        {{{"range", {{"start", {{"line", start.line}, {"character", start.character}}},
                     {"end", {{"line", stop.line}, {"character", stop.character}}}}},
          {"text", inserted}}});
    if (!quilvane::applyContentChanges(document, changes, encoding).empty()) broken("a change refused");
    if (!isUtf8(document.text())) broken("an edit left a text that is no UTF-8");
    checkDocument(document);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    BytesInput input(bytes);
    BytesOutput output;
    const int status = quilvane::runLanguageServer(input, output, "fuzz", 4096);
    if (status != 0 && status != 1) broken("an exit status other than 0 and 1");
    output.checkEnded();
  } else {
    fuzzEdits(bytes);
  }
  return 0;
}
