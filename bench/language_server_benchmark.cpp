// The language server's answer to a keystroke: the time from a didChange
// (one character typed, then taken back, in turn) to the diagnostics it
// publishes, framed and written to an output that counts their bytes, on
// the generated songs that song_tool writes (100 KB and 16 MB). bench/whole_process.sh prints it beside `quilvane -q -n` on the
// same songs as whole processes; the server, which pays no start-up, must
// not be slower.
#include <benchmark/benchmark.h>

#include <string>

#include "language_server/language_server.h"
#include "reference/song_generator.h"

namespace {

// The seed of song_tool's songs, so that both time the same song.
constexpr uint64_t kSongSeed = 20240611;

std::string message(const quilvane::Json& body) { return body.dump(); }

// What a client on the other end of a pipe would read, counted, not kept.
class CountingOutput : public quilvane::MessageOutput {
 public:
  bool write(std::string_view bytes) override {
    written += bytes.size();
    return true;
  }
  size_t written = 0;
};

void BM_ChangeToDiagnostics(benchmark::State& state) {
  const std::string song = quilvane::reference::generateLargeSong(state.range(0), kSongSeed);
  quilvane::LanguageServer server;
  CountingOutput output;
  server.handle(message({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"},
                         {"params", {{"capabilities", quilvane::Json::object()}}}}),
                output);
  server.handle(message({{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"},
                         {"params", {{"textDocument", {{"uri", "file:///song.mml"}, {"languageId", "mml"},
                                                      {"version", 1}, {"text", song}}}}}}),
                output);
  const quilvane::Json start = {{"line", 0}, {"character", 0}};
  const quilvane::Json afterSpace = {{"line", 0}, {"character", 1}};
  const std::string typed = message(
      {{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"},
       {"params", {{"textDocument", {{"uri", "file:///song.mml"}, {"version", 2}}},
                   {"contentChanges", {{{"range", {{"start", start}, {"end", start}}}, {"text", " "}}}}}}});
  const std::string takenBack = message(
      {{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"},
       {"params", {{"textDocument", {{"uri", "file:///song.mml"}, {"version", 3}}},
                   {"contentChanges", {{{"range", {{"start", start}, {"end", afterSpace}}}, {"text", ""}}}}}}});
  bool type = true;
  for (auto _ : state) {
    const size_t before = output.written;
    server.handle(type ? typed : takenBack, output);
    if (output.written == before) state.SkipWithError("no diagnostics published");
    type = !type;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(song.size()));
}
BENCHMARK(BM_ChangeToDiagnostics)->Arg(100000)->Arg(16000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
