#include "driver/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <optional>

namespace quilvane {

namespace {

// The option as the user wrote it: a long one without its value, a short one
// alone even where it stood in a group such as "-no".
std::string optionName(const std::string& argument, int shortOption) {
  if (argument.rfind("--", 0) == 0) return argument.substr(0, argument.find('='));
  if (shortOption != 0) return std::string("-") + static_cast<char>(shortOption);
  return argument;
}

// Options with a long name only.
enum LongOnlyOption {
  kStdinFilename = 256,
  kDiff,
  kWatch,
  kDiagnosticsFormat,
  kRestore,
  kNoWarn,
};

// What makes no sense together, or an empty text when nothing does.
std::string combinationMistake(const CommandLine& commandLine) {
  const bool fromStandardInput = commandLine.songName == "-";
  if (commandLine.hasStdinFilename && !fromStandardInput) {
    return "option \"--stdin-filename\" names standard input, so the song's name must be \"-\"";
  }
  if (commandLine.watch) {
    if (commandLine.diff) return "option \"--watch\" does not go with \"--diff\"";
    if (!commandLine.hasOutput || commandLine.outputName == "-") {
      return "option \"--watch\" needs \"-o FILE\": the song cannot be rewritten in place "
             "while it is watched";
    }
    if (fromStandardInput) return "option \"--watch\" needs a song file, not standard input";
  }
  if (!commandLine.backupSuffix.empty() && fromStandardInput && !commandLine.hasOutput) {
    return "option \"--backup\" keeps files that are replaced, and standard output replaces none";
  }
  if (commandLine.diff && commandLine.hasOutput) {
    return "option \"--diff\" writes nothing, so it takes no \"-o\"";
  }
  return {};
}

// Adds the kinds named in `names` ("octave,sharp") to `kinds`; false, with
// `message` set, when a name is no kind.
bool addSilencedWarnings(const std::string& names, std::vector<WarningKind>& kinds,
                         std::string& message) {
  for (size_t start = 0; start <= names.size();) {
    const size_t end = std::min(names.find(',', start), names.size());
    const std::string name = names.substr(start, end - start);
    const std::optional<WarningKind> kind = warningKindNamed(name);
    if (!kind) {
      message = "option \"--no-warn\" names no warning kind \"" + name + "\" (kinds: ";
      for (const std::string_view known : warningKindNames()) {
        message += std::string(known) + (known == warningKindNames().back() ? ")" : ", ");
      }
      return false;
    }
    kinds.push_back(*kind);
    start = end + 1;
  }
  return true;
}

}  // namespace

CommandLineParse parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLineParse parse;
  CommandLine& commandLine = parse.commandLine;

  // getopt_long wants a writable argv with the program's name in front.
  std::vector<std::string> storage;
  storage.reserve(arguments.size() + 1);
  storage.push_back("quilvane");
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);

  static const option kOptions[] = {
      {"output", required_argument, nullptr, 'o'},
      {"backup", optional_argument, nullptr, 'b'},
      {"check", no_argument, nullptr, 'n'},
      {"warnings-as-errors", no_argument, nullptr, 'W'},
      {"no-warnings", no_argument, nullptr, 'w'},
      {"no-warn", required_argument, nullptr, kNoWarn},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {"stdin-filename", required_argument, nullptr, kStdinFilename},
      {"diff", no_argument, nullptr, kDiff},
      {"watch", no_argument, nullptr, kWatch},
      {"diagnostics-format", required_argument, nullptr, kDiagnosticsFormat},
      {"restore", no_argument, nullptr, kRestore},
      {nullptr, 0, nullptr, 0},
  };
  // getopt_long's ordinary mode: options anywhere, the other arguments moved
  // behind them in their order. ":": report a missing value apart from an
  // unknown option. Zero restarts the scan.
  optind = 0;
  opterr = 0;
  const int argc = static_cast<int>(storage.size());
  int option = 0;
  while ((option = getopt_long(argc, argv.data(), ":o:bnWwqhV", kOptions, nullptr)) != -1) {
    const std::string given = argv[static_cast<size_t>(optind - 1)];
    switch (option) {
      case 'o':
        if (*optarg == '\0') {
          parse.succeeded = false;
          parse.message = "option \"" + optionName(given, 'o') + "\" needs a file name";
          return parse;
        }
        commandLine.hasOutput = true;
        commandLine.outputName = optarg;
        break;
      case 'b':
        commandLine.backupSuffix = optarg != nullptr ? optarg : ".orig";
        // The backup sits beside the file it keeps: a suffix is part of a name.
        if (commandLine.backupSuffix.empty() ||
            commandLine.backupSuffix.find('/') != std::string::npos) {
          parse.succeeded = false;
          parse.message = "option \"--backup\" needs a suffix without \"/\"";
          return parse;
        }
        break;
      case 'n': commandLine.checkOnly = true; break;
      case 'W': commandLine.warningsAsErrors = true; break;
      case 'w': commandLine.noWarnings = true; break;
      case kNoWarn:
        if (!addSilencedWarnings(optarg, commandLine.silencedWarnings, parse.message)) {
          parse.succeeded = false;
          return parse;
        }
        break;
      case 'q': commandLine.quiet = true; break;
      case 'h': commandLine.help = true; break;
      case 'V': commandLine.version = true; break;
      case kStdinFilename:
        if (*optarg == '\0') {
          parse.succeeded = false;
          parse.message = "option \"--stdin-filename\" needs a name";
          return parse;
        }
        commandLine.hasStdinFilename = true;
        commandLine.stdinFilename = optarg;
        break;
      case kDiff: commandLine.diff = true; break;
      case kRestore: commandLine.restore = true; break;
      case kWatch: commandLine.watch = true; break;
      case kDiagnosticsFormat:
        if (std::string(optarg) != "text" && std::string(optarg) != "json") {
          parse.succeeded = false;
          parse.message = "option \"--diagnostics-format\" takes \"text\" or \"json\", not \"" +
                        std::string(optarg) + "\"";
          return parse;
        }
        commandLine.jsonDiagnostics = std::string(optarg) == "json";
        break;
      case ':':
        parse.succeeded = false;
        parse.message = "option \"" + optionName(given, optopt) + "\" needs a value";
        return parse;
      default:
        parse.succeeded = false;
        // A known long option given a value it takes none of also lands here.
        if (given.rfind("--", 0) == 0 && optopt != 0) {
          parse.message = "option \"" + optionName(given, optopt) + "\" takes no value";
        } else {
          parse.message = "unknown option \"" + optionName(given, optopt) + "\"";
        }
        return parse;
    }
  }
  if (optind < argc) commandLine.songName = argv[static_cast<size_t>(optind)];
  for (int index = optind + 1; index < argc; ++index) {
    commandLine.ignoredNames.push_back(argv[static_cast<size_t>(index)]);
  }
  if (!commandLine.backupSuffix.empty() && commandLine.hasOutput && commandLine.outputName == "-") {
    parse.succeeded = false;
    parse.message = "option \"--backup\" keeps files that are replaced, and \"-o -\" replaces none";
    return parse;
  }
  if (!commandLine.help && !commandLine.version) {
    parse.message = combinationMistake(commandLine);
    parse.succeeded = parse.message.empty();
  }
  return parse;
}

std::string helpText() {
  return "Usage: quilvane [OPTION]... FILE\n"
         "Adds a one-voice echo to the echo blocks of an MML song and rewrites the song.\n"
         "With FILE \"-\", reads the song from standard input and writes the result to\n"
         "standard output.\n"
         "\n"
         "  -o, --output=FILE          write the result to FILE (\"-\": standard output)\n"
         "                             and leave the song untouched\n"
         "  -b, --backup[=SUFFIX]      keep the old contents of the file that is replaced\n"
         "                             as its name followed by SUFFIX (default .orig)\n"
         "  -n, --check                expand and report, but write nothing\n"
         "  -W, --warnings-as-errors   any warning makes the run fail, writing nothing\n"
         "  -w, --no-warnings          print no warnings\n"
         "      --no-warn=KIND[,KIND...]\n"
         "                             print no warnings of these kinds, named in\n"
         "                             brackets after each warning\n"
         "  -q, --quiet                print no banner and usage lines\n"
         "  -h, --help                 print this help and exit\n"
         "  -V, --version              print the version and exit\n"
         "      --stdin-filename=NAME  the name that messages give standard input\n"
         "      --diff                 write nothing; print what a run would change, as a\n"
         "                             unified diff (\"diff -u\") on standard output\n"
         "      --watch                with -o FILE: expand the song and write FILE each\n"
         "                             time the song is saved, until Ctrl-C\n"
         "      --diagnostics-format=FORMAT\n"
         "                             \"text\" (the default) or \"json\": warnings and errors\n"
         "                             as one JSON document on standard error\n"
         "      --restore              after each echo block, bring its channel back to\n"
         "                             the octave, volume and timbre of its main notes\n"
         "\n"
         "Options may stand before or after FILE; \"--\" ends them. Only the first FILE\n"
         "is expanded; further names are reported and ignored.\n"
         "\n"
         "In the song, define echo 1 with its fields separated by spaces\n"
         "(length length2 notevol echovol timbre timebre2 echomode):\n"
         "  @EK1 = { 8 16 v12 v6 @1 @2 1 }\n"
         "and mark a passage that gets that echo:\n"
         "  EK1 c d > e EKOF\n"
         "Exit status: 0 success, 1 failure, 2 a mistake on the command line.\n"
         "See quilvane(1) for the echo styles and every warning.\n";
}

}  // namespace quilvane
