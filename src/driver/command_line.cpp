#include "driver/command_line.h"

#include <getopt.h>

namespace quilvane {

namespace {

// The option as the user wrote it: a long one without its value, a short one
// alone even where it stood in a group such as "-no".
std::string optionName(const std::string& argument, int shortOption) {
  if (argument.rfind("--", 0) == 0) return argument.substr(0, argument.find('='));
  if (shortOption != 0) return std::string("-") + static_cast<char>(shortOption);
  return argument;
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
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  // "+": stop at the first argument that is no option, so that the song's
  // name and everything after it are never taken for options. ":": report a
  // missing value apart from an unknown option. Zero restarts the scan.
  optind = 0;
  opterr = 0;
  const int argc = static_cast<int>(storage.size());
  int option = 0;
  while ((option = getopt_long(argc, argv.data(), "+:o:bnWwqhV", kOptions, nullptr)) != -1) {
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
      case 'q': commandLine.quiet = true; break;
      case 'h': commandLine.help = true; break;
      case 'V': commandLine.version = true; break;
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
  if (!commandLine.backupSuffix.empty() && commandLine.hasOutput && commandLine.outputName == "-") {
    parse.succeeded = false;
    parse.message = "option \"--backup\" keeps files that are replaced, and \"-o -\" replaces none";
    return parse;
  }
  return parse;
}

std::string helpText() {
  return "Usage: quilvane [OPTION]... FILE\n"
         "Adds a one-voice echo to the echo blocks of an MML song and rewrites the song.\n"
         "\n"
         "  -o, --output=FILE          write the result to FILE (\"-\": standard output)\n"
         "                             and leave the song untouched\n"
         "  -b, --backup[=SUFFIX]      keep the old contents of the file that is replaced\n"
         "                             as its name followed by SUFFIX (default .orig)\n"
         "  -n, --check                expand and report, but write nothing\n"
         "  -W, --warnings-as-errors   any warning makes the run fail, writing nothing\n"
         "  -w, --no-warnings          print no warnings\n"
         "  -q, --quiet                print no banner and usage lines\n"
         "  -h, --help                 print this help and exit\n"
         "  -V, --version              print the version and exit\n"
         "\n"
         "Options go before FILE; \"--\" ends them, and arguments after FILE are ignored.\n"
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
