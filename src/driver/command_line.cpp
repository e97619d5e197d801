#include "driver/command_line.h"

#include <getopt.h>

#include <algorithm>

namespace quilvane {

namespace {

// The suffix of simple backups when neither -S nor SIMPLE_BACKUP_SUFFIX
// names one: what quilvane has always used, which scripts may rely on.
constexpr const char* kDefaultSimpleSuffix = ".orig";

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
  kFix,
  kLanguageServer,
  kNoWarn,
  kWarningsAsErrors,
};

std::string listed(const std::vector<std::string_view>& words) {
  std::string list;
  for (const std::string_view word : words) list += (list.empty() ? "" : ", ") + std::string(word);
  return list;
}

// Adds the kinds named in `names` ("octave,sharp") to `kinds`; an empty text,
// or the mistake naming `option`.
std::string addWarningKinds(const std::string& option, const std::string& names,
                            std::vector<WarningKind>& kinds) {
  for (size_t start = 0; start <= names.size();) {
    const size_t end = std::min(names.find(',', start), names.size());
    const std::string name = names.substr(start, end - start);
    const std::optional<WarningKind> kind = warningKindNamed(name);
    if (!kind) {
      return "option \"" + option + "\" names no warning kind \"" + name + "\" (kinds: " +
             listed(warningKindNames()) + ")";
    }
    kinds.push_back(*kind);
    start = end + 1;
  }
  return {};
}

// A suffix is part of a name beside the file it keeps.
bool usableSuffix(const std::string& suffix) {
  return !suffix.empty() && suffix.find('/') == std::string::npos;
}

// What a word right after a bare "-b" or "--backup" that looks meant for it
// would have been taken for; empty when it looks like a song's name. Without
// this, "--backup numbered song.mml" would expand a song named "numbered".
std::string misplacedBackupValue(const std::string& option, const std::string& next) {
  const std::vector<std::string_view>& words = backupControlWords();
  if (std::find(words.begin(), words.end(), next) != words.end()) {
    return "option \"" + option + "\" takes its method after \"=\" (\"--backup=" + next +
           "\"); \"" + next + "\" would be read as a song";
  }
  const bool looksLikeSuffix = (next.front() == '.' || next.front() == '~') &&
                               next.find('.', 1) == std::string::npos &&
                               next.find('/') == std::string::npos;
  if (looksLikeSuffix) {
    return "option \"" + option + "\" takes no separate suffix; write \"-S " + next +
           "\" (or \"--suffix=" + next + "\"); \"" + next + "\" would be read as a song";
  }
  return {};
}

// The ".bak" of "-b.bak", when `unknown` is the "." or "~" that follows a
// "-b" in a group of short options; empty otherwise. getopt does not say
// which word it is in: the group is the word at `index` while it has letters
// left, else the one before it.
std::string suffixAfterB(const std::vector<char*>& argv, int index, int unknown) {
  if (unknown != '.' && unknown != '~') return {};
  for (const int candidate : {index, index - 1}) {
    if (candidate < 1 || argv[static_cast<size_t>(candidate)] == nullptr) continue;
    const std::string word = argv[static_cast<size_t>(candidate)];
    if (word.size() < 3 || word[0] != '-' || word[1] == '-') continue;
    const size_t at = word.find(std::string("b") + static_cast<char>(unknown));
    if (at != std::string::npos) return word.substr(at + 1);
  }
  return {};
}

// The combinations that make no sense, or an empty text when there is none.
std::string combinationMistake(const CommandLine& commandLine, bool hasOutput) {
  const std::vector<std::string>& songs = commandLine.songNames;
  const bool fromStandardInput = std::find(songs.begin(), songs.end(), "-") != songs.end();
  if (songs.size() > 1) {
    if (fromStandardInput) {
      return "standard input (\"-\") can only be the one song; name it alone";
    }
    if (commandLine.watch) return "option \"--watch\" takes one song, but " +
                                  std::to_string(songs.size()) + " are named";
    if (hasOutput) return "option \"-o\" takes one song, but " + std::to_string(songs.size()) +
                          " are named";
  }
  if (commandLine.stdinFilename && !fromStandardInput) {
    return "option \"--stdin-filename\" names standard input, so the song's name must be \"-\"";
  }
  if (commandLine.watch) {
    if (commandLine.destination == Destination::diff) {
      return "option \"--watch\" does not go with \"--diff\"";
    }
    if (commandLine.destination != Destination::outputFile) {
      return "option \"--watch\" needs \"-o FILE\": the song cannot be rewritten in place "
             "while it is watched";
    }
    if (fromStandardInput) return "option \"--watch\" needs a song file, not standard input";
    if (songs.empty()) return "option \"--watch\" needs a song file to watch";
  }
  if (commandLine.backup.control != BackupControl::none &&
      commandLine.destination == Destination::standardOutput) {
    return std::string("option \"--backup\" keeps files that are replaced, and ") +
           (hasOutput ? "\"-o -\"" : "standard output") + " replaces none";
  }
  if (commandLine.destination == Destination::diff && hasOutput) {
    return "option \"--diff\" writes nothing, so it takes no \"-o\"";
  }
  if (commandLine.fix) {
    // The fixes go into the song as written, definitions and blocks kept:
    // nothing is expanded, and nothing waits for a save it would cause.
    if (commandLine.restore) return "option \"--fix\" expands nothing, so it does not go with \"--restore\"";
    if (commandLine.watch) return "option \"--fix\" does not go with \"--watch\"";
    if (commandLine.checkOnly) {
      return "option \"--fix\" writes the fixes, so it does not go with \"-n\"; "
             "\"--fix --diff\" shows them";
    }
  }
  return {};
}

}  // namespace

std::string CommandLine::songLabel(const std::string& songName) const {
  if (songName != "-") return songName;
  return stdinFilename ? *stdinFilename : "<stdin>";
}

namespace {

// True when `argument` names the long option `option` as getopt_long reads
// it: whole, or any start of it of at least `shortestStart` bytes (the
// shortest that no other option shares), before any "=".
bool namesOption(std::string_view argument, std::string_view option, size_t shortestStart) {
  const std::string_view name = argument.substr(0, argument.find('='));
  return name.size() >= shortestStart && option.substr(0, name.size()) == name;
}

}  // namespace

bool asksForJsonDiagnostics(int count, const char* const* arguments) noexcept {
  // "--di" is also "--diff"; "--dia" only this one.
  constexpr std::string_view kOption = "--diagnostics-format";
  bool json = false;
  for (int index = 0; index < count; ++index) {
    const std::string_view argument = arguments[index];
    if (argument == "--") break;
    if (!namesOption(argument, kOption, 5)) continue;
    std::string_view value;
    if (const size_t equals = argument.find('='); equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
    } else if (index + 1 < count) {
      value = arguments[++index];
    }
    json = value == "json";
  }
  return json;
}

bool asksForDiff(int count, const char* const* arguments) noexcept {
  for (int index = 0; index < count; ++index) {
    const std::string_view argument = arguments[index];
    if (argument == "--") break;
    if (argument.find('=') == std::string_view::npos && namesOption(argument, "--diff", 5)) {
      return true;
    }
  }
  return false;
}

namespace {

// What the scan of the options works on: the plan so far, the option at hand
// (as getopt_long gives it) and what is settled only once every option is
// read.
struct OptionScan {
  // `words` ends in the null that getopt_long wants.
  OptionScan(CommandLine& plan, const CommandLineEnvironment& from, const std::vector<char*>& words)
      : commandLine(plan), environment(from), argv(words), argc(static_cast<int>(words.size()) - 1) {}

  CommandLine& commandLine;
  const CommandLineEnvironment& environment;
  const std::vector<char*>& argv;  // getopt_long's, with the program's name in front
  int argc;
  // The option at hand.
  std::string given;            // the word it came in
  const char* value = nullptr;  // its value, where it has one (optarg)
  int shortOption = 0;          // the character getopt_long could not take (optopt)
  int next = 0;                 // the index of the word after it (optind)
  // Settled after the scan.
  bool hasOutput = false;
  std::optional<BackupControl> control;  // as named by -b, --backup or implied by -S
  std::optional<std::string> suffix;     // as named by -S or the old --backup=SUFFIX
};

// Reads the option at hand into the scan: a mistake, or "" when there is none.
using OptionHandler = std::string (*)(OptionScan&);

std::string readOutput(OptionScan& scan) {
  if (*scan.value == '\0') return "option \"" + optionName(scan.given, 'o') + "\" needs a file name";
  scan.hasOutput = true;
  scan.commandLine.outputName = scan.value;
  return {};
}

// -b or --backup alone: the method of VERSION_CONTROL, else "existing", as
// GNU's tools have it.
std::string readBareBackup(OptionScan& scan) {
  if (!scan.control) scan.control = BackupControl::existing;
  const std::optional<std::string>& versionControl = scan.environment.versionControl;
  if (versionControl && !versionControl->empty()) {
    const std::optional<BackupControl> named = backupControlNamed(*versionControl);
    if (!named) {
      return "VERSION_CONTROL names no backup method \"" + *versionControl + "\" (methods: " +
             listed(backupControlWords()) + ")";
    }
    scan.control = named;
  }
  // Only a word that stood alone can have a value beside it.
  const bool bareWord = scan.given == "-b" || scan.given == "--backup";
  if (bareWord && scan.next < scan.argc) {
    const std::string next = scan.argv[static_cast<size_t>(scan.next)];
    if (!next.empty() && next.front() != '-') {
      return misplacedBackupValue(optionName(scan.given, 'b'), next);
    }
  }
  return {};
}

std::string readBackup(OptionScan& scan) {
  if (scan.value == nullptr) return readBareBackup(scan);
  const std::string value = scan.value;
  if (const std::optional<BackupControl> named = backupControlNamed(value)) {
    scan.control = named;
    return {};
  }
  if (!value.empty() && (value.front() == '.' || value.front() == '~')) {
    // The form quilvane took before its methods: "--backup=.bak".
    if (!usableSuffix(value)) return "option \"--backup\" needs a suffix without \"/\"";
    scan.control = BackupControl::simple;
    scan.suffix = value;
    return {};
  }
  return "option \"--backup\" names no backup method \"" + value + "\" (methods: " +
         listed(backupControlWords()) + "; a suffix is given with \"-S\")";
}

std::string readSuffix(OptionScan& scan) {
  if (!usableSuffix(scan.value)) {
    return "option \"" + optionName(scan.given, 'S') + "\" needs a suffix without \"/\"";
  }
  // As in GNU tools, naming a suffix asks for backups.
  if (!scan.control) scan.control = BackupControl::existing;
  scan.suffix = scan.value;
  return {};
}

// -W as GCC reads it: the rest of the word is its value.
std::string readWarningWord(OptionScan& scan) {
  WarningPolicy& warnings = scan.commandLine.warnings;
  const std::string value = scan.value != nullptr ? scan.value : "";
  if (scan.value == nullptr || value == "error") {
    warnings.allFatal = true;
    return {};
  }
  // GCC's first flags: every kind is on already, so they change nothing.
  if (value == "all" || value == "extra") return {};
  if (value.rfind("error=", 0) == 0) {
    return addWarningKinds("-Werror=KIND", value.substr(6), warnings.fatal);
  }
  if (value.rfind("no-", 0) == 0) return addWarningKinds("-Wno-KIND", value.substr(3), warnings.silenced);
  return "unknown option \"-W" + value +
         "\" (-W takes \"-Wall\", \"-Wextra\", \"-Werror\", \"-Werror=KIND\" and \"-Wno-KIND\")";
}

std::string readWarningsAsErrors(OptionScan& scan) {
  if (scan.value == nullptr) {
    scan.commandLine.warnings.allFatal = true;
    return {};
  }
  return addWarningKinds("--warnings-as-errors", scan.value, scan.commandLine.warnings.fatal);
}

// -f as GCC reads it: the rest of the word is its value.
std::string readDiagnosticsLook(OptionScan& scan) {
  DiagnosticLook& look = scan.commandLine.look;
  const std::string value = scan.value != nullptr ? scan.value : "";
  constexpr std::string_view kColour = "diagnostics-color=";
  static const struct {
    std::string_view word;
    void (*apply)(DiagnosticLook&);
  } kWords[] = {
      {"diagnostics-show-caret", [](DiagnosticLook& l) { l.showCaret = true; }},
      {"no-diagnostics-show-caret", [](DiagnosticLook& l) { l.showCaret = false; }},
      // As GCC reads the bare word.
      {"diagnostics-color", [](DiagnosticLook& l) { l.colour = ColourChoice::always; }},
      {"no-diagnostics-color", [](DiagnosticLook& l) { l.colour = ColourChoice::never; }},
      {"diagnostics-color=auto", [](DiagnosticLook& l) { l.colour = ColourChoice::automatic; }},
      {"diagnostics-color=always", [](DiagnosticLook& l) { l.colour = ColourChoice::always; }},
      {"diagnostics-color=never", [](DiagnosticLook& l) { l.colour = ColourChoice::never; }},
      {"diagnostics-parseable-fixits", [](DiagnosticLook& l) { l.parseableFixits = true; }},
      {"no-diagnostics-parseable-fixits", [](DiagnosticLook& l) { l.parseableFixits = false; }},
  };
  for (const auto& word : kWords) {
    if (value == word.word) {
      word.apply(look);
      return {};
    }
  }
  if (value.rfind(kColour, 0) == 0) {
    return "option \"-fdiagnostics-color\" takes \"auto\", \"always\" or \"never\", not \"" +
           value.substr(kColour.size()) + "\"";
  }
  return "unknown option \"-f" + value +
         "\" (-f takes \"-fdiagnostics-show-caret\", \"-fno-diagnostics-show-caret\", "
         "\"-fdiagnostics-color=WHEN\" and \"-fdiagnostics-parseable-fixits\")";
}

std::string readNoWarn(OptionScan& scan) {
  return addWarningKinds("--no-warn", scan.value, scan.commandLine.warnings.silenced);
}

std::string readStdinFilename(OptionScan& scan) {
  if (*scan.value == '\0') return "option \"--stdin-filename\" needs a name";
  scan.commandLine.stdinFilename = scan.value;
  return {};
}

std::string readDiagnosticsFormat(OptionScan& scan) {
  const std::string value = scan.value;
  if (value != "text" && value != "json") {
    return "option \"--diagnostics-format\" takes \"text\" or \"json\", not \"" + value + "\"";
  }
  scan.commandLine.jsonDiagnostics = value == "json";
  return {};
}

// getopt_long's ':': an option without the value it needs.
std::string readMissingValue(OptionScan& scan) {
  // MinGW's getopt_long also answers ':' for "--check=1", a value given to
  // an option that takes none; a word with "=" never lacks a value.
  if (scan.given.rfind("--", 0) == 0 && scan.given.find('=') != std::string::npos) {
    return "option \"" + optionName(scan.given, scan.shortOption) + "\" takes no value";
  }
  return "option \"" + optionName(scan.given, scan.shortOption) + "\" needs a value";
}

// getopt_long's '?': an option it does not know.
std::string readUnknownOption(OptionScan& scan) {
  // A known long option given a value it takes none of also lands here.
  if (scan.given.rfind("--", 0) == 0 && scan.shortOption != 0) {
    return "option \"" + optionName(scan.given, scan.shortOption) + "\" takes no value";
  }
  // "-b.bak", the habit of "sed -i.bak".
  if (const std::string rest = suffixAfterB(scan.argv, scan.next, scan.shortOption); !rest.empty()) {
    return "option \"-b\" takes no suffix in the same word; write \"-b -S " + rest +
           "\" (or \"--suffix=" + rest + "\")";
  }
  return "unknown option \"" + optionName(scan.given, scan.shortOption) + "\"";
}

// Each option and what reads it; one not listed is unknown.
const struct {
  int option;
  OptionHandler read;
} kOptionHandlers[] = {
    {'o', readOutput},
    {'b', readBackup},
    {'S', readSuffix},
    {'n', [](OptionScan& scan) { scan.commandLine.checkOnly = true; return std::string(); }},
    {'W', readWarningWord},
    {kWarningsAsErrors, readWarningsAsErrors},
    {'f', readDiagnosticsLook},
    {'w', [](OptionScan& scan) { scan.commandLine.warnings.print = false; return std::string(); }},
    {kNoWarn, readNoWarn},
    {'q', [](OptionScan& scan) { scan.commandLine.quiet = true; return std::string(); }},
    {'h', [](OptionScan& scan) { scan.commandLine.help = true; return std::string(); }},
    {'V', [](OptionScan& scan) { scan.commandLine.version = true; return std::string(); }},
    {kStdinFilename, readStdinFilename},
    {kDiff,
     [](OptionScan& scan) {
       scan.commandLine.destination = Destination::diff;
       return std::string();
     }},
    {kWatch, [](OptionScan& scan) { scan.commandLine.watch = true; return std::string(); }},
    {kRestore, [](OptionScan& scan) { scan.commandLine.restore = true; return std::string(); }},
    {kFix, [](OptionScan& scan) { scan.commandLine.fix = true; return std::string(); }},
    {kLanguageServer,
     [](OptionScan& scan) {
       scan.commandLine.languageServer = true;
       return std::string();
     }},
    {kDiagnosticsFormat, readDiagnosticsFormat},
    {':', readMissingValue},
};

const option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"backup", optional_argument, nullptr, 'b'},
    {"suffix", required_argument, nullptr, 'S'},
    {"check", no_argument, nullptr, 'n'},
    {"warnings-as-errors", optional_argument, nullptr, kWarningsAsErrors},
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
    {"fix", no_argument, nullptr, kFix},
    {"lsp", no_argument, nullptr, kLanguageServer},
    {nullptr, 0, nullptr, 0},
};

// getopt_long's ordinary mode: options anywhere, the other arguments moved
// behind them in their order. ":": report a missing value apart from an
// unknown option. "W::" and "f::": -W and -f take the rest of their word as
// their value, as GCC reads -Werror, -Wno-KIND and -fdiagnostics-..., so no
// such word is ever split into short options.
constexpr const char* kShortOptions = ":o:bS:nW::f::wqhV";

// The backup method and suffix, once every option is read.
void settleBackup(const OptionScan& scan) {
  CommandLine& commandLine = scan.commandLine;
  if (!scan.control || *scan.control == BackupControl::none) return;
  commandLine.backup.control = *scan.control;
  const std::optional<std::string>& fromEnvironment = scan.environment.simpleBackupSuffix;
  if (scan.suffix) {
    commandLine.backup.simpleSuffix = *scan.suffix;
  } else if (fromEnvironment && usableSuffix(*fromEnvironment)) {
    // As GNU tools do, a suffix from the environment that cannot be part of
    // a name is passed over.
    commandLine.backup.simpleSuffix = *fromEnvironment;
  } else {
    commandLine.backup.simpleSuffix = kDefaultSimpleSuffix;
  }
}

// Where the result goes, once every option and song is read.
void settleDestination(CommandLine& commandLine, bool hasOutput) {
  if (commandLine.destination == Destination::diff) return;
  if (hasOutput) {
    commandLine.destination =
        commandLine.outputName == "-" ? Destination::standardOutput : Destination::outputFile;
  } else if (commandLine.songNames.size() == 1 && commandLine.songNames.front() == "-") {
    commandLine.destination = Destination::standardOutput;
  }
}

}  // namespace

CommandLineParse parseCommandLine(const std::vector<std::string>& arguments,
                                  const CommandLineEnvironment& environment) {
  CommandLine commandLine;
  // The first mistake is the one reported; the scan goes on so that a later
  // --diagnostics-format still says how to report it.
  std::optional<std::string> mistake;
  auto fail = [&mistake](const std::string& message) {
    if (message.empty() || mistake) return;
    mistake = message;
  };

  // getopt_long wants a writable argv with the program's name in front.
  std::vector<std::string> storage;
  storage.reserve(arguments.size() + 1);
  storage.push_back("quilvane");
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);

  OptionScan scan(commandLine, environment, argv);
  optind = 0;  // zero restarts the scan
  opterr = 0;
  int option = 0;
  int optionsGiven = 0;  // --lsp goes with none other
  while ((option = getopt_long(scan.argc, argv.data(), kShortOptions, kLongOptions, nullptr)) != -1) {
    ++optionsGiven;
    scan.given = argv[static_cast<size_t>(optind - 1)];
    scan.value = optarg;
    scan.shortOption = optopt;
    scan.next = optind;
    OptionHandler read = readUnknownOption;
    for (const auto& handler : kOptionHandlers) {
      if (handler.option == option) read = handler.read;
    }
    fail(read(scan));
  }
  for (int index = optind; index < scan.argc; ++index) {
    commandLine.songNames.push_back(argv[static_cast<size_t>(index)]);
  }

  settleBackup(scan);
  // -w wins over every -W form, as in GCC: no warning is made, so none fails.
  if (!commandLine.warnings.print) {
    commandLine.warnings.allFatal = false;
    commandLine.warnings.fatal.clear();
  }
  settleDestination(commandLine, scan.hasOutput);
  if (!mistake && !commandLine.help && !commandLine.version) {
    if (commandLine.languageServer && (optionsGiven > 1 || !commandLine.songNames.empty())) {
      // The server takes its settings from the editor, and its songs too.
      fail("option \"--lsp\" takes no song and goes with no other option");
    }
    fail(combinationMistake(commandLine, scan.hasOutput));
  }
  if (mistake) return CommandLineMistake{failed(std::move(*mistake)), commandLine.jsonDiagnostics};
  return commandLine;
}

DiagnosticDisplay diagnosticDisplay(const CommandLine& commandLine,
                                    const DiagnosticTerminal& terminal) {
  DiagnosticDisplay display;
  display.showCaret = commandLine.look.showCaret;
  display.parseableFixits = commandLine.look.parseableFixits;
  const bool onTerminal = terminal.standardErrorWidth > 0;
  switch (commandLine.look.colour) {
    case ColourChoice::always: display.colour = true; break;
    case ColourChoice::never: display.colour = false; break;
    case ColourChoice::automatic: display.colour = onTerminal && !terminal.noColour; break;
  }
  // As GCC, one column less than the terminal, so that no line wraps.
  if (onTerminal) display.shownLineWidth = std::max(terminal.standardErrorWidth - 1, 8);
  const WarningPolicy& warnings = commandLine.warnings;
  for (size_t kind = 0; kind < kWarningKindCount; ++kind) {
    display.errorKinds[kind] =
        warnings.allFatal || std::find(warnings.fatal.begin(), warnings.fatal.end(),
                                       static_cast<WarningKind>(kind)) != warnings.fatal.end();
  }
  return display;
}

std::string helpText() {
  return "Usage: quilvane [OPTION]... FILE...\n"
         "Adds a one-voice echo to the echo blocks of MML songs and rewrites each song.\n"
         "With FILE \"-\", reads the song from standard input and writes the result to\n"
         "standard output.\n"
         "\n"
         "  -o, --output=FILE          write the result to FILE (\"-\": standard output)\n"
         "                             and leave the song untouched (one song only)\n"
         "  -b, --backup[=CONTROL]     keep the old contents of each file that is replaced,\n"
         "                             by the method CONTROL: none (off), numbered (t):\n"
         "                             NAME.~N~, existing (nil): numbered if numbered\n"
         "                             backups exist, else simple (the default),\n"
         "                             simple (never): NAME followed by SUFFIX\n"
         "  -S, --suffix=SUFFIX        the suffix of simple backups (default .orig)\n"
         "  -n, --check                expand and report, but write nothing\n"
         "  -Wall, -Wextra             accepted as in GCC: every kind of warning is on\n"
         "                             already\n"
         "  -W, --warnings-as-errors   any warning makes the run fail, writing nothing,\n"
         "                             and is printed as \"error:\" (also -Werror)\n"
         "      --warnings-as-errors=KIND[,KIND...]\n"
         "                             warnings of these kinds make the run fail\n"
         "                             (also -Werror=KIND[,KIND...])\n"
         "  -w, --no-warnings          print no warnings (wins over every -W form)\n"
         "      --no-warn=KIND[,KIND...]\n"
         "                             print no warnings of these kinds, named in\n"
         "                             brackets after each warning (also -Wno-KIND)\n"
         "  -fdiagnostics-show-caret   under each warning, show its line of the song with\n"
         "                             a caret \"^\" under the place (the default)\n"
         "  -fno-diagnostics-show-caret\n"
         "                             print each warning as its one line alone\n"
         "  -fdiagnostics-color[=WHEN] colour the diagnostics: WHEN is auto (the default:\n"
         "                             only on a terminal, and not with NO_COLOR set),\n"
         "                             always or never\n"
         "  -fdiagnostics-parseable-fixits\n"
         "                             after each warning that has a fix, print its edits\n"
         "                             as Clang does: fix-it:\"FILE\":{L:C-L:C}:\"TEXT\"\n"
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
         "                             the octave, volume and timbre of its main notes;\n"
         "                             steps right after EKOF that undo the echo's\n"
         "                             octave count as made up, the rest as music\n"
         "      --fix                  write the fixes of the warnings that have a certain\n"
         "                             one into the song itself (nothing is expanded);\n"
         "                             with --diff, show them as a diff instead\n"
         "      --lsp                  serve an editor as a language server on standard\n"
         "                             input and output (no FILE, no other option)\n"
         "\n"
         "Options may stand before or after the FILEs; \"--\" ends them. Each FILE is\n"
         "processed in order; one that fails does not stop the others. The environment\n"
         "variables VERSION_CONTROL and SIMPLE_BACKUP_SUFFIX set the backup method and\n"
         "suffix, as in GNU tools.\n"
         "\n"
         "In the song, define echo 1 with its fields separated by spaces\n"
         "(length length2 notevol echovol timbre timebre2 echomode):\n"
         "  @EK1 = { 8 16 v12 v6 @1 @2 1 }\n"
         "and mark a passage that gets that echo:\n"
         "  EK1 c d > e EKOF\n"
         "Exit status: 0 success, 1 failure, 2 a mistake on the command line.\n"
         "With --diff, as diff's: 0 nothing would change, 1 something would, 2 trouble.\n"
         "With several FILEs, the worst status of them.\n"
         "See quilvane(1) for the echo styles and every warning.\n";
}

}  // namespace quilvane
