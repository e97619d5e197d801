// Times the whole-song expansion on generated songs and reports speed, memory
// and their ratios to the goals the expander is held to.
//
//   expansion_benchmark                      the whole benchmark
//   expansion_benchmark --write-song BYTES PATH
//                                            writes one generated song of at
//                                            least BYTES bytes, for profiling
//   expansion_benchmark --expand SONG RUNS [RESULT]
//                                            reads SONG the way quilvane does,
//                                            expands it RUNS times and prints
//                                            one line of figures; writes the
//                                            result with its trailer to RESULT
//   expansion_benchmark --copy FROM TO       times one plain copy of FROM to TO
//
// Each song is expanded in fresh processes (this program started again with
// --expand), which read it from a file, so that the peak memory (VmHWM) after
// the first run is that of one run of the expansion and nothing else: the
// input as read, the expansion and the program itself. Each process expands
// the song a few times more; those warm runs are timed the way the plain copy
// of the result is, after a warm-up, and they are what the copy is compared
// with. The other goals on time compare fresh runs with fresh runs.
//
// Sizes are in decimal megabytes (1 MB = 1,000,000 bytes).

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/song_file.h"
#include "expansion/song_expansion.h"

#ifdef QUILVANE_HAVE_REFERENCE_MODEL
#include "reference/reference_model.h"
#endif

namespace {

constexpr double kMegabyte = 1'000'000.0;
constexpr uint64_t kSongSeed = 20240611;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double megabytes(int64_t bytes) { return static_cast<double>(bytes) / kMegabyte; }

// ---------------------------------------------------------------------------
// Song generation. A small generator of our own (splitmix64), so that the
// songs are the same on every machine and with every standard library.

class RandomSource {
 public:
  explicit RandomSource(uint64_t seed) : state_(seed) {}

  uint64_t next() {
    uint64_t mixed = (state_ += 0x9E3779B97F4A7C15ULL);
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ULL;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBULL;
    return mixed ^ (mixed >> 31);
  }
  // A whole number from `low` to `high`, both included.
  int between(int low, int high) {
    return low + static_cast<int>(next() % static_cast<uint64_t>(high - low + 1));
  }
  bool percent(int chance) { return between(0, 99) < chance; }
  template <typename Item, size_t count>
  const Item& pick(const std::array<Item, count>& items) {
    return items[static_cast<size_t>(between(0, static_cast<int>(count) - 1))];
  }

 private:
  uint64_t state_;
};

constexpr std::array<char, 7> kNoteLetters = {'a', 'b', 'c', 'd', 'e', 'f', 'g'};
constexpr std::array<const char*, 5> kLengths = {"4", "8", "16", "8.", "2"};

// Definitions 1 to 6, the three echo styles twice, with equal and with
// different timbres.
const char* const kSongHeader =
    "; quilvane benchmark song, generated\n"
    "#TITLE Benchmark\n"
    "#COMPOSER expansion_benchmark\n"
    "\n"
    "@EK1 = { 8 16 v12 v6 @1 @2 }\n"
    "@EK2 = { 8 16 v12 v6 @1 @2 2 }\n"
    "@EK3 = { 8 16 v12 v6 @3 @3 3 }\n"
    "@EK4 = { 16 32 v13 v7 @1 @1 1 }\n"
    "@EK5 = { 4 8. v11 v5 @4 @5 2 }\n"
    "@EK6 = { 8 8 v14 v8 @2 @6 3 }\n"
    "\n";
constexpr int kDefinitionCount = 6;

void appendNote(std::string& song, RandomSource& random) {
  song += random.pick(kNoteLetters);
  if (random.percent(15)) song += random.percent(50) ? '+' : '-';
}

// The notes of one block: `noteCount` notes with octave steps, rests and
// lengths among them, mostly separated by spaces, sometimes run together.
void appendBlockNotes(std::string& song, RandomSource& random, int noteCount) {
  int octaveOffset = 0;
  for (int note = 0; note < noteCount; ++note) {
    if (note > 0 && random.percent(85)) song += ' ';
    if (random.percent(8)) song += "r ";
    if (random.percent(3)) song += "l16 ";
    if (random.percent(14)) {
      const bool down = octaveOffset > 0 || (octaveOffset == 0 && random.percent(50));
      song += down ? '<' : '>';
      octaveOffset += down ? -1 : 1;
      if (random.percent(50)) song += ' ';
    }
    appendNote(song, random);
    if (random.percent(8)) song += random.pick(kLengths);
  }
}

// A few notes of plain MML outside any block.
void appendPlainNotes(std::string& song, RandomSource& random, int noteCount) {
  for (int note = 0; note < noteCount; ++note) {
    if (random.percent(10)) {
      song += 'r';
    } else {
      appendNote(song, random);
    }
    if (random.percent(25)) song += random.pick(kLengths);
    song += ' ';
  }
}

// One line of channel commands with one to three echo blocks.
void appendChannelLine(std::string& song, RandomSource& random) {
  constexpr std::array<char, 6> kChannels = {'A', 'B', 'C', 'D', 'E', 'F'};
  song += random.pick(kChannels);
  song += " t150 o";
  song += static_cast<char>('0' + random.between(3, 5));
  song += " l8 v";
  song += std::to_string(random.between(10, 14));
  song += ' ';
  const int blockCount = random.between(1, 3);
  for (int block = 0; block < blockCount; ++block) {
    appendPlainNotes(song, random, random.between(0, 4));
    song += "EK";
    song += static_cast<char>('0' + random.between(1, kDefinitionCount));
    song += ' ';
    appendBlockNotes(song, random, random.between(4, 24));
    song += " EKOF ";
  }
  appendPlainNotes(song, random, random.between(0, 3));
  song += '\n';
}

// A song of definitions and channel lines, at least `targetBytes` long. Songs
// made with the same seed begin alike, so a shorter one is the start of a
// longer one.
std::string makeRealisticSong(int64_t targetBytes, uint64_t seed) {
  RandomSource random(seed);
  std::string song;
  song.reserve(static_cast<size_t>(targetBytes) + 1024);
  song += kSongHeader;
  while (static_cast<int64_t>(song.size()) < targetBytes) appendChannelLine(song, random);
  return song;
}

// --- Hostile shapes -------------------------------------------------------

// One block holding `noteBytes` bytes of notes.
std::string makeOneLongBlock(int64_t noteBytes) {
  RandomSource random(kSongSeed + 1);
  std::string song = "@EK1 = { 8 16 v12 v6 @1 @2 }\nA t150 o4 l8 v12 EK1 ";
  const size_t end = song.size() + static_cast<size_t>(noteBytes);
  song.reserve(end + 16);
  int octaveOffset = 0;
  while (song.size() < end) {
    if (random.percent(10)) {
      const bool down = octaveOffset > 0 || (octaveOffset == 0 && random.percent(50));
      song += down ? "< " : "> ";
      octaveOffset += down ? -1 : 1;
    }
    appendNote(song, random);
    song += ' ';
  }
  song += "EKOF\n";
  return song;
}

// `blockCount` empty blocks "EK1 EKOF", ten to a line.
std::string makeEmptyBlocks(int blockCount) {
  std::string song = "@EK1 = { 8 16 v12 v6 @1 @1 }\n";
  song.reserve(song.size() + static_cast<size_t>(blockCount) * 9 + 16);
  for (int block = 0; block < blockCount; ++block) {
    song += "EK1 EKOF";
    song += (block % 10 == 9) ? '\n' : ' ';
  }
  return song;
}

// A field of `bytes` bytes made by repeating `unit` after `start`.
std::string makeWideField(const std::string& start, const std::string& unit, size_t bytes) {
  std::string field = start;
  while (field.size() + unit.size() <= bytes) field += unit;
  field.resize(bytes, unit.empty() ? 'x' : unit.back());
  return field;
}

// One definition whose six fields are `fieldBytes` long each, used by
// `blockCount` blocks of two notes.
std::string makeWideFieldBlocks(int blockCount, size_t fieldBytes) {
  std::string song = "@EK1 = { ";
  song += makeWideField("8", "^8", fieldBytes) + ' ';
  song += makeWideField("16", "^16", fieldBytes) + ' ';
  song += makeWideField("v12", "v12", fieldBytes) + ' ';
  song += makeWideField("v6", "v6", fieldBytes) + ' ';
  song += makeWideField("@1", "@1", fieldBytes) + ' ';
  song += makeWideField("@2", "@2", fieldBytes) + " }\n";
  for (int block = 0; block < blockCount; ++block) {
    song += "A EK1 c > e EKOF";
    song += (block % 10 == 9) ? '\n' : ' ';
  }
  return song;
}

// `openingCount` openings, each block closed by the next one's opening:
// "EK1 c d EK1 c d ... EKOF".
std::string makeChainedBlocks(int openingCount) {
  std::string song = "@EK1 = { 8 16 v12 v6 @1 @2 }\nA ";
  song.reserve(song.size() + static_cast<size_t>(openingCount) * 8 + 16);
  for (int opening = 0; opening < openingCount; ++opening) song += "EK1 c d ";
  song += "EKOF\n";
  return song;
}

// ---------------------------------------------------------------------------
// Files and processes.

bool writeWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file.flush());
}

// Copies a file with read and write through a 1 MiB buffer; returns the
// seconds it took, or a negative number on failure.
double timePlainCopy(const std::string& from, const std::string& to) {
  ::unlink(to.c_str());
  std::vector<char> buffer(1 << 20);
  const Clock::time_point start = Clock::now();
  const int input = ::open(from.c_str(), O_RDONLY);
  const int output = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool copied = input >= 0 && output >= 0;
  while (copied) {
    const ssize_t got = ::read(input, buffer.data(), buffer.size());
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(output, buffer.data() + written, static_cast<size_t>(got - written));
      if (put <= 0) {
        copied = false;
        break;
      }
      written += put;
    }
  }
  if (input >= 0) ::close(input);
  if (output >= 0 && ::close(output) != 0) copied = false;
  const double seconds = secondsSince(start);
  return copied ? seconds : -1.0;
}

double timeFilesystemCopy(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::remove(to, error);
  const Clock::time_point start = Clock::now();
  const bool copied = std::filesystem::copy_file(from, to, error);
  const double seconds = secondsSince(start);
  return copied ? seconds : -1.0;
}

// A "Vm...:" figure of /proc/self/status, in KiB, or -1.
int64_t readProcessStatusKib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t keyLength = std::strlen(key);
  while (std::getline(status, line)) {
    if (line.compare(0, keyLength, key) == 0) return std::strtoll(line.c_str() + keyLength, nullptr, 10);
  }
  return -1;
}

// What the expanding processes measured, expandSong alone.
struct ExpansionFigures {
  bool ran = false;          // the process ran and reported
  bool succeeded = false;    // expandSong succeeded
  double firstSeconds = 0.0; // the first run of a fresh process (of several: the fastest)
  double warmSeconds = 0.0;  // the fastest of the runs after the first (the first when there is one)
  int64_t inputBytes = 0;
  int64_t outputBytes = 0;   // the expanded text, without the trailer
  int64_t startResidentKib = 0;
  int64_t peakResidentKib = 0;
  int64_t peakVirtualKib = 0;
};

// The expanding process: reads the song as quilvane does, expands it `runs`
// times (each time from a fresh read, moving the text into the expansion as
// quilvane does), writes the first result to `resultPath` when one is given,
// and prints its figures on one line. The peak memory is taken after the
// first run and its write.
int runExpandingProcess(const std::string& songPath, int runs, const std::string& resultPath) {
  const int64_t startResidentKib = readProcessStatusKib("VmHWM:");
  double bestSeconds = std::numeric_limits<double>::infinity();
  double firstSeconds = 0.0;
  double warmSeconds = 0.0;
  int64_t inputBytes = 0;
  int64_t outputBytes = 0;
  int64_t peakResidentKib = -1;
  int64_t peakVirtualKib = -1;
  bool succeeded = true;
  for (int run = 0; run < runs; ++run) {
    quilvane::SongRead song = quilvane::readSongFile(songPath);
    if (song.status != quilvane::ReadStatus::read) {
      std::fprintf(stderr, "expansion_benchmark: cannot read %s: %s\n", songPath.c_str(), song.message.c_str());
      return 1;
    }
    inputBytes = static_cast<int64_t>(song.text.size());
    const Clock::time_point start = Clock::now();
    quilvane::SongExpansion expansion = quilvane::expandSong(std::move(song.text));
    const double seconds = secondsSince(start);
    bestSeconds = std::min(bestSeconds, seconds);
    if (run == 0) firstSeconds = seconds;
    if (run == 1 || (run > 1 && seconds < warmSeconds)) warmSeconds = seconds;
    succeeded = succeeded && expansion.succeeded;
    outputBytes = static_cast<int64_t>(expansion.text.size());
    if (run == 0 && !resultPath.empty()) {
      const quilvane::FileWrite written =
          quilvane::writeOutputFile(resultPath, expansion.text, quilvane::kTrailer);
      if (!written.succeeded) {
        std::fprintf(stderr, "expansion_benchmark: cannot write %s: %s\n", resultPath.c_str(),
                     written.message.c_str());
        return 1;
      }
    }
    if (run == 0) {
      // The peak of one run, as quilvane would have it. Later runs only time:
      // what the allocator keeps from one run to the next is no part of it.
      peakResidentKib = readProcessStatusKib("VmHWM:");
      peakVirtualKib = readProcessStatusKib("VmPeak:");
    }
  }
  if (runs == 1) warmSeconds = firstSeconds;
  std::printf("succeeded=%d best=%.9f first=%.9f warm=%.9f input=%lld output=%lld start_kib=%lld peak_kib=%lld "
              "virtual_kib=%lld\n",
              succeeded ? 1 : 0, bestSeconds, firstSeconds, warmSeconds, static_cast<long long>(inputBytes),
              static_cast<long long>(outputBytes), static_cast<long long>(startResidentKib),
              static_cast<long long>(peakResidentKib), static_cast<long long>(peakVirtualKib));
  return std::fflush(stdout) == 0 ? 0 : 1;
}

std::string thisProgram() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

// Starts this program afresh with `arguments` and gives what it printed, or
// none when it could not be started or failed.
std::optional<std::string> runThisProgramAfresh(const std::vector<std::string>& arguments) {
  const std::string program = thisProgram();
  if (program.empty()) return std::nullopt;
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return std::nullopt;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    std::vector<const char*> argumentPointers = {program.c_str()};
    for (const std::string& argument : arguments) argumentPointers.push_back(argument.c_str());
    argumentPointers.push_back(nullptr);
    ::execv(program.c_str(), const_cast<char* const*>(argumentPointers.data()));
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  std::string report;
  char chunk[512];
  for (;;) {
    const ssize_t got = ::read(pipeEnds[0], chunk, sizeof chunk);
    if (got > 0) {
      report.append(chunk, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(pipeEnds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return report;
}

// Starts this program afresh with --expand and collects its figures.
ExpansionFigures expandInOneProcess(const std::string& songPath, int runs, const std::string& resultPath) {
  ExpansionFigures figures;
  std::vector<std::string> arguments = {"--expand", songPath, std::to_string(runs)};
  if (!resultPath.empty()) arguments.push_back(resultPath);
  const std::optional<std::string> report = runThisProgramAfresh(arguments);
  if (!report) return figures;
  int succeeded = 0;
  double bestSeconds = 0.0;  // printed for profiling by hand; the report uses the first and warm runs
  long long input = 0, output = 0, startKib = 0, peakKib = 0, virtualKib = 0;
  if (std::sscanf(report->c_str(),
                  "succeeded=%d best=%lf first=%lf warm=%lf input=%lld output=%lld start_kib=%lld peak_kib=%lld "
                  "virtual_kib=%lld",
                  &succeeded, &bestSeconds, &figures.firstSeconds, &figures.warmSeconds, &input, &output,
                  &startKib, &peakKib, &virtualKib) != 9) {
    return figures;
  }
  figures.ran = true;
  figures.succeeded = succeeded != 0;
  figures.inputBytes = input;
  figures.outputBytes = output;
  figures.startResidentKib = startKib;
  figures.peakResidentKib = peakKib;
  figures.peakVirtualKib = virtualKib;
  return figures;
}

// Expands the song `runsPerProcess` times in each of `processCount` fresh
// processes. The first run of each is what a run of quilvane pays: it starts
// with an empty heap and memory that the system must first find, which on a
// virtual machine varies widely from one run to the next. The runs after it
// find that memory at hand, as the plain copy below does after its warm-up.
// Keeps the fastest first run, the fastest later run and the highest peak;
// writes the first result to `resultPath` when one is given.
ExpansionFigures expandInFreshProcesses(const std::string& songPath, int processCount, int runsPerProcess,
                                        const std::string& resultPath = "") {
  ExpansionFigures kept;
  for (int process = 0; process < processCount; ++process) {
    const ExpansionFigures figures =
        expandInOneProcess(songPath, runsPerProcess, process == 0 ? resultPath : "");
    if (!figures.ran) return figures;
    if (process == 0) {
      kept = figures;
      continue;
    }
    kept.succeeded = kept.succeeded && figures.succeeded;
    kept.firstSeconds = std::min(kept.firstSeconds, figures.firstSeconds);
    kept.warmSeconds = std::min(kept.warmSeconds, figures.warmSeconds);
    kept.peakResidentKib = std::max(kept.peakResidentKib, figures.peakResidentKib);
    kept.peakVirtualKib = std::max(kept.peakVirtualKib, figures.peakVirtualKib);
  }
  return kept;
}

// ---------------------------------------------------------------------------
// Reporting.

const char* verdict(bool met) { return met ? "PASS" : "MISS"; }

// Runs of each expanding process: the first, fresh, and the warm ones after it.
constexpr int kRunsPerProcess = 4;

void printFailure(const char* what) {
  std::printf("  %-34s  the expanding process failed or did not report\n", what);
}

struct SizedSong {
  const char* name;
  int64_t targetBytes;
  int processes;
  ExpansionFigures figures;
};

struct HostileShape {
  const char* name;
  std::string fullSong;
  std::string halfSong;
  ExpansionFigures full;
  ExpansionFigures half;
};

int runWholeBenchmark() {
  char directoryTemplate[] = "/tmp/quilvane-benchmark-XXXXXX";
  if (::mkdtemp(directoryTemplate) == nullptr) {
    std::perror("expansion_benchmark: mkdtemp");
    return 1;
  }
  const std::string directory = directoryTemplate;
  bool allRan = true;

  std::printf("quilvane expansion benchmark (1 MB = 1,000,000 bytes). Each song is expanded in several fresh\n"
              "processes that read it from a file, as quilvane does, %d times in each; times are of expandSong\n"
              "alone. \"fresh\" is the fastest first run of a process, which also pays for memory the system has\n"
              "to find first (on a virtual machine that varies widely from run to run); \"warm\" is the fastest\n"
              "of the runs after it, timed the way the plain copy is timed, and compared with the copy.\n\n",
              kRunsPerProcess);

  // --- Realistic songs ---
  std::vector<SizedSong> songs = {
      {"0.5 MB", 500'000, 5, {}},
      {"2 MB", 2'000'000, 5, {}},
      {"16 MB", 16'000'000, 5, {}},
  };
  std::string smallSong;
  const std::string largeResultPath = directory + "/song-16mb-result.mml";
  std::printf("Songs (definitions of all three styles; channel lines with 1 to 3 blocks of 4 to 24 notes)\n");
  std::printf("  %-7s %10s %10s %10s %9s %9s %8s %12s %10s\n", "song", "input MB", "output MB", "processes",
              "fresh ms", "warm ms", "MB/s", "peak RSS MB", "budget MB");
  for (SizedSong& song : songs) {
    const std::string text = makeRealisticSong(song.targetBytes, kSongSeed);
    const std::string songPath = directory + "/song-" + std::to_string(song.targetBytes) + ".mml";
    if (!writeWholeFile(songPath, text)) {
      std::printf("  cannot write %s\n", songPath.c_str());
      return 1;
    }
    if (song.targetBytes == 500'000) smallSong = text;
    const bool largest = &song == &songs.back();
    song.figures = expandInFreshProcesses(songPath, song.processes, kRunsPerProcess, largest ? largeResultPath : "");
    const ExpansionFigures& figures = song.figures;
    if (!figures.ran || !figures.succeeded) {
      printFailure(song.name);
      allRan = false;
      continue;
    }
    const double budget = megabytes(figures.inputBytes + figures.outputBytes) + 16.0;
    std::printf("  %-7s %10.3f %10.3f %10d %9.2f %9.2f %8.1f %12.1f %10.1f\n", song.name, megabytes(figures.inputBytes),
                megabytes(figures.outputBytes), song.processes, figures.firstSeconds * 1000.0,
                figures.warmSeconds * 1000.0, megabytes(figures.inputBytes) / figures.firstSeconds,
                figures.peakResidentKib * 1024.0 / kMegabyte, budget);
    if (!largest) std::filesystem::remove(songPath);
  }
  std::printf("  (MB/s of input, fresh; peak RSS is VmHWM of the expanding process after its first run: the\n"
              "   program itself, about %.1f MB at its start, the song as read, the expansion and the written\n"
              "   result; budget = input + output + 16 MB)\n",
              songs.front().figures.startResidentKib * 1024.0 / kMegabyte);
  std::printf("  peak virtual size of the expanding process:");
  for (const SizedSong& song : songs) {
    std::printf(" %s %.1f MB;", song.name, song.figures.peakVirtualKib * 1024.0 / kMegabyte);
  }
  std::printf("\n\n");

  // --- The reference model on the 0.5 MB song ---
  double referenceSeconds = -1.0;
  std::printf("Reference model on the 0.5 MB song\n");
#ifdef QUILVANE_HAVE_REFERENCE_MODEL
  {
    const Clock::time_point start = Clock::now();
    const quilvane::reference::ReferenceResult reference = quilvane::reference::expandSongReference(smallSong);
    referenceSeconds = secondsSince(start);
    const quilvane::SongExpansion product = quilvane::expandSong(smallSong);
    const bool agree = reference.succeeded == product.succeeded &&
                       reference.foundDefinition == product.foundDefinition && reference.text == product.text;
    std::printf("  reference model: %.3f s (one run); product: %.3f ms (fresh); reference / product = %.0f\n",
                referenceSeconds, songs[0].figures.firstSeconds * 1000.0,
                referenceSeconds / songs[0].figures.firstSeconds);
    std::printf("  results agree byte for byte: %s\n\n", agree ? "yes" : "NO");
  }
#else
  std::printf("  not built: tests/reference/reference_model.cpp was missing when the build was configured\n\n");
#endif

  // --- The plain copy of the 16 MB song's result ---
  double plainCopySeconds = -1.0;
  double freshCopySeconds = -1.0;
  if (songs.back().figures.ran) {
    const std::string copyPath = directory + "/song-16mb-result-copy.mml";
    timePlainCopy(largeResultPath, copyPath);  // warm-up
    double filesystemCopySeconds = std::numeric_limits<double>::infinity();
    for (int run = 0; run < 3; ++run) {
      const double seconds = timePlainCopy(largeResultPath, copyPath);
      if (seconds < 0) {
        plainCopySeconds = -1.0;
        break;
      }
      plainCopySeconds = run == 0 ? seconds : std::min(plainCopySeconds, seconds);
      filesystemCopySeconds = std::min(filesystemCopySeconds, timeFilesystemCopy(largeResultPath, copyPath));
    }
    std::printf("Plain copy of the 16 MB song's result (%.3f MB, after one warm-up, best of 3)\n",
                megabytes(static_cast<int64_t>(std::filesystem::file_size(largeResultPath))));
    std::printf("  read/write through 1 MiB: %.2f ms   (std::filesystem::copy_file: %.2f ms)\n",
                plainCopySeconds * 1000.0, filesystemCopySeconds * 1000.0);
    // The same copy as the first act of fresh processes, to set beside the
    // song's fresh time.
    for (int process = 0; process < 5; ++process) {
      const std::optional<std::string> report = runThisProgramAfresh({"--copy", largeResultPath, copyPath});
      double seconds = 0;
      if (!report || std::sscanf(report->c_str(), "seconds=%lf", &seconds) != 1) continue;
      if (freshCopySeconds < 0 || seconds < freshCopySeconds) freshCopySeconds = seconds;
    }
    if (freshCopySeconds > 0) {
      std::printf("  read/write through 1 MiB in fresh processes, best of 5: %.2f ms\n", freshCopySeconds * 1000.0);
    }
    std::filesystem::remove(copyPath);
    std::printf("\n");
  }

  // --- Hostile shapes ---
  std::vector<HostileShape> shapes;
  shapes.push_back({"one block of 2 MB of notes", makeOneLongBlock(2'000'000), makeOneLongBlock(1'000'000), {}, {}});
  shapes.push_back({"200,000 empty blocks", makeEmptyBlocks(200'000), makeEmptyBlocks(100'000), {}, {}});
  shapes.push_back({"10 KB fields, 1,000 blocks", makeWideFieldBlocks(1'000, 10'000),
                    makeWideFieldBlocks(500, 10'000), {}, {}});
  shapes.push_back({"250,000 chained blocks", makeChainedBlocks(250'000), makeChainedBlocks(125'000), {}, {}});
  constexpr int kShapeProcesses = 7;
  std::printf("Hostile shapes (fresh, best of %d processes; the half shape has half the notes, blocks or openings)\n",
              kShapeProcesses);
  std::printf("  %-27s %8s %9s %9s %9s %6s %-10s %8s %8s\n", "shape", "input MB", "output MB", "ms", "half ms",
              "ratio", "", "peak MB", "budget");
  bool allLinear = true;
  std::vector<const char*> shapesOverBudget;
  for (HostileShape& shape : shapes) {
    const std::string shapePath = directory + "/shape.mml";
    if (!writeWholeFile(shapePath, shape.fullSong)) return 1;
    shape.full = expandInFreshProcesses(shapePath, kShapeProcesses, 1);
    if (!writeWholeFile(shapePath, shape.halfSong)) return 1;
    shape.half = expandInFreshProcesses(shapePath, kShapeProcesses, 1);
    std::filesystem::remove(shapePath);
    if (!shape.full.ran || !shape.half.ran || !shape.full.succeeded || !shape.half.succeeded) {
      printFailure(shape.name);
      allRan = false;
      allLinear = false;
      continue;
    }
    const double ratio = shape.full.firstSeconds / shape.half.firstSeconds;
    // Twice the input in more than three times the time is no longer linear.
    const bool linear = ratio <= 3.0;
    allLinear = allLinear && linear;
    const double peak = shape.full.peakResidentKib * 1024.0 / kMegabyte;
    const double budget = megabytes(shape.full.inputBytes + shape.full.outputBytes) + 16.0;
    if (peak > budget) shapesOverBudget.push_back(shape.name);
    std::printf("  %-27s %8.3f %9.3f %9.2f %9.2f %6.2f %-10s %8.1f %8.1f%s\n", shape.name,
                megabytes(shape.full.inputBytes), megabytes(shape.full.outputBytes), shape.full.firstSeconds * 1000.0,
                shape.half.firstSeconds * 1000.0, ratio, linear ? "linear" : "NOT LINEAR", peak, budget,
                peak > budget ? "  over" : "");
  }
  std::printf("  (ratio = time of the shape / time of its half; 2 is exactly linear, above 3 counts as not;\n"
              "   budget = input + output + 16 MB, as for the songs)\n\n");

  // --- Targets ---
  std::printf("Targets                            goal                   measured   verdict\n");
  if (referenceSeconds > 0 && songs[0].figures.ran) {
    const double ratio = referenceSeconds / songs[0].figures.firstSeconds;
    std::printf("  reference / product, 0.5 MB      >= 100 (aim 1,000)  %10.0f   %s\n", ratio, verdict(ratio >= 100.0));
    if (ratio < 100.0) std::printf("      short by a factor of %.2f\n", 100.0 / ratio);
  } else {
    std::printf("  reference / product, 0.5 MB      >= 100 (aim 1,000)  not measured\n");
  }
  if (songs[1].figures.ran && songs[2].figures.ran) {
    const double ratio = songs[2].figures.firstSeconds / songs[1].figures.firstSeconds;
    const double sizeRatio = static_cast<double>(songs[2].figures.inputBytes) / songs[1].figures.inputBytes;
    std::printf("  16 MB time / 2 MB time           <= 10 (%.0f linear)     %10.2f   %s\n", sizeRatio, ratio,
                verdict(ratio <= 10.0));
    if (ratio > 10.0) std::printf("      over by a factor of %.2f\n", ratio / 10.0);
  }
  if (plainCopySeconds > 0 && songs[2].figures.ran) {
    const double warm = songs[2].figures.warmSeconds;
    const double ratio = warm / plainCopySeconds;
    std::printf("  16 MB time / plain copy          <= 4 (aim 2)         %10.2f   %s\n", ratio, verdict(ratio <= 4.0));
    if (ratio > 4.0) {
      std::printf("      over by a factor of %.2f: the 16 MB song would have to take %.1f ms, not %.1f ms\n",
                  ratio / 4.0, 4.0 * plainCopySeconds * 1000.0, warm * 1000.0);
    }
    if (freshCopySeconds > 0) {
      std::printf("      (both fresh: %.1f ms against %.2f ms, %.2f)\n", songs[2].figures.firstSeconds * 1000.0,
                  freshCopySeconds * 1000.0, songs[2].figures.firstSeconds / freshCopySeconds);
    }
  }
  for (const SizedSong& song : songs) {
    if (!song.figures.ran) continue;
    const double peak = song.figures.peakResidentKib * 1024.0 / kMegabyte;
    const double budget = megabytes(song.figures.inputBytes + song.figures.outputBytes) + 16.0;
    std::printf("  peak memory, %-6s song         <= %6.1f MB        %7.1f MB   %s\n", song.name, budget, peak,
                verdict(peak <= budget));
    if (peak > budget) {
      std::printf("      over by %.1f MB (%.0f%%): input + output is %.1f MB, the peak adds %.1f MB to it\n",
                  peak - budget, 100.0 * (peak - budget) / budget,
                  megabytes(song.figures.inputBytes + song.figures.outputBytes),
                  peak - megabytes(song.figures.inputBytes + song.figures.outputBytes));
    }
  }
  std::printf("  hostile shapes linear            ratio <= 3 (2 linear)   %7s   %s\n", allLinear ? "all" : "not all",
              verdict(allLinear));
  std::printf("  hostile shapes' peak memory      <= input + output + 16 MB  %s   %s\n",
              shapesOverBudget.empty() ? "    all" : "not all", verdict(shapesOverBudget.empty()));
  for (const char* name : shapesOverBudget) std::printf("      over: %s\n", name);

  std::error_code error;
  std::filesystem::remove_all(directory, error);
  return allRan ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() >= 3 && arguments[0] == "--expand") {
    const int runs = std::max(1, std::atoi(arguments[2].c_str()));
    return runExpandingProcess(arguments[1], runs, arguments.size() >= 4 ? arguments[3] : "");
  }
  if (arguments.size() == 3 && arguments[0] == "--copy") {
    const double seconds = timePlainCopy(arguments[1], arguments[2]);
    if (seconds < 0) return 1;
    std::printf("seconds=%.9f\n", seconds);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (arguments.size() == 3 && arguments[0] == "--write-song") {
    const int64_t bytes = std::atoll(arguments[1].c_str());
    return writeWholeFile(arguments[2], makeRealisticSong(bytes, kSongSeed)) ? 0 : 1;
  }
  if (!arguments.empty()) {
    std::fprintf(stderr,
                 "usage: expansion_benchmark\n"
                 "       expansion_benchmark --write-song BYTES PATH\n"
                 "       expansion_benchmark --expand SONG RUNS [RESULT]\n"
                 "       expansion_benchmark --copy FROM TO\n");
    return 2;
  }
  return runWholeBenchmark();
}
