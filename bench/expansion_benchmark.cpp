// Times the whole-song expansion, the one call quilvane makes on every song,
// on songs of the usual kind from 512 KB to 16 MB and on hostile shapes at two
// sizes each (the repeated channel letters and the loops with warnings,
// which the music model gives), and the whole analysis (analyzeSong) on the
// same kinds of song. Every benchmark counts the bytes it reads and writes (the
// song and its result), so linearity reads off the rate column: the bytes per
// second stay level as the songs grow.
//
//   build/bench/expansion_benchmark
//
// Whole-process time and memory, beside a durable copy of the result and the
// reference model, come from bench/whole_process.sh.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "analysis/song_expansion.h"
#include "reference/song_generator.h"

namespace {

constexpr std::uint64_t kSongSeed = 20240611;

// The whole analysis of a song, as a front end asks for it on every edit:
// the result, the record of its definitions and blocks, and every warning.
quilvane::Result<quilvane::SongExpansion> analyze(std::string song) { return quilvane::analyzeSong(song); }

// Expands `song` once per iteration with `expand` (by default, as the
// program does): the song is handed over whole, and the result is released
// at the end.
template <typename Expand>
void expandEachIteration(benchmark::State& state, const std::string& song, Expand expand) {
  std::int64_t resultBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string input = song;
    state.ResumeTiming();
    quilvane::Result<quilvane::SongExpansion> expansion = expand(std::move(input));
    if (!expansion) {
      state.SkipWithError("the expansion failed");
      return;
    }
    resultBytes = static_cast<std::int64_t>(expansion->text.size());
    benchmark::DoNotOptimize(expansion);
  }
  state.SetBytesProcessed(state.iterations() * (static_cast<std::int64_t>(song.size()) + resultBytes));
  state.counters["song_MB"] = static_cast<double>(song.size()) / 1e6;
  state.counters["result_MB"] = static_cast<double>(resultBytes) / 1e6;
}

void expandEachIteration(benchmark::State& state, const std::string& song) {
  expandEachIteration(state, song,
                      [](std::string input) { return quilvane::expandSong(std::move(input)); });
}

// The same with warnings collected, so that the checks and the music model
// follow the song.
void expandWithWarningsEachIteration(benchmark::State& state, const std::string& song) {
  expandEachIteration(state, song, [](std::string input) {
    quilvane::ExpansionSettings settings;
    settings.collectWarnings = true;
    return quilvane::expandSong(std::move(input), settings);
  });
}

// Songs are made once per size and kept for every run that uses them.
template <typename Make>
const std::string& songOfSize(std::int64_t size, Make make) {
  static std::map<std::int64_t, std::string> songs;
  auto found = songs.find(size);
  if (found == songs.end()) found = songs.emplace(size, make(size)).first;
  return found->second;
}

void BM_ExpandSong(benchmark::State& state) {
  expandEachIteration(state, songOfSize(state.range(0), [](std::int64_t bytes) {
                        return quilvane::reference::generateLargeSong(bytes, kSongSeed);
                      }));
}
BENCHMARK(BM_ExpandSong)->RangeMultiplier(2)->Range(512 << 10, 16 << 20)->Unit(benchmark::kMillisecond);

void BM_OneLongBlock(benchmark::State& state) {
  expandEachIteration(state, songOfSize(state.range(0), [](std::int64_t noteBytes) {
                        return quilvane::reference::generateOneLongBlock(noteBytes);
                      }));
}
BENCHMARK(BM_OneLongBlock)->Arg(1'000'000)->Arg(2'000'000)->Unit(benchmark::kMillisecond);

void BM_EmptyBlocks(benchmark::State& state) {
  expandEachIteration(state, songOfSize(state.range(0), [](std::int64_t blocks) {
                        return quilvane::reference::generateEmptyBlocks(static_cast<int>(blocks));
                      }));
}
BENCHMARK(BM_EmptyBlocks)->Arg(100'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

// A definition with 10 KB fields, used by every block.
void BM_WideFieldBlocks(benchmark::State& state) {
  expandEachIteration(state, songOfSize(state.range(0), [](std::int64_t blocks) {
                        return quilvane::reference::generateWideFieldBlocks(static_cast<int>(blocks), 10'000);
                      }));
}
BENCHMARK(BM_WideFieldBlocks)->Arg(500)->Arg(1'000)->Unit(benchmark::kMillisecond);

void BM_ChainedBlocks(benchmark::State& state) {
  expandEachIteration(state, songOfSize(state.range(0), [](std::int64_t openings) {
                        return quilvane::reference::generateChainedBlocks(static_cast<int>(openings));
                      }));
}
BENCHMARK(BM_ChainedBlocks)->Arg(125'000)->Arg(250'000)->Unit(benchmark::kMillisecond);

// analyzeSong on the usual songs and on the shapes that cost it most: many
// blocks, whose records and renderings it keeps, and blocks that open in an
// earlier rendering, whose bytes it copies.
void BM_AnalyzeSong(benchmark::State& state) {
  expandEachIteration(state,
                      songOfSize(state.range(0),
                                 [](std::int64_t bytes) {
                                   return quilvane::reference::generateLargeSong(bytes, kSongSeed);
                                 }),
                      analyze);
}
BENCHMARK(BM_AnalyzeSong)->RangeMultiplier(4)->Range(512 << 10, 8 << 20)->Unit(benchmark::kMillisecond);

void BM_AnalyzeEmptyBlocks(benchmark::State& state) {
  expandEachIteration(state,
                      songOfSize(state.range(0),
                                 [](std::int64_t blocks) {
                                   return quilvane::reference::generateEmptyBlocks(static_cast<int>(blocks));
                                 }),
                      analyze);
}
BENCHMARK(BM_AnalyzeEmptyBlocks)->Arg(100'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

void BM_AnalyzeChainedBlocks(benchmark::State& state) {
  expandEachIteration(state,
                      songOfSize(state.range(0),
                                 [](std::int64_t openings) {
                                   return quilvane::reference::generateChainedBlocks(static_cast<int>(openings));
                                 }),
                      analyze);
}
BENCHMARK(BM_AnalyzeChainedBlocks)->Arg(125'000)->Arg(250'000)->Unit(benchmark::kMillisecond);

// One line of a channel letter written many times, a block, and as many
// notes: with warnings, so that the music model follows it.
void BM_RepeatedChannelLetters(benchmark::State& state) {
  expandWithWarningsEachIteration(
      state, songOfSize(state.range(0), [](std::int64_t letters) {
        return quilvane::reference::generateRepeatedChannelLetters(letters);
      }));
}
BENCHMARK(BM_RepeatedChannelLetters)->Arg(160'000)->Arg(320'000)->Unit(benchmark::kMillisecond);

// Lines of nested loops around blocks: with warnings, so that the music
// model follows every loop.
void BM_LoopsAroundBlocks(benchmark::State& state) {
  expandWithWarningsEachIteration(
      state, songOfSize(state.range(0), [](std::int64_t bytes) {
        return quilvane::reference::generateLoopedSong(bytes);
      }));
}
BENCHMARK(BM_LoopsAroundBlocks)->Arg(1 << 20)->Arg(2 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
