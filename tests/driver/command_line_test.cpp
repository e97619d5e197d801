/*
 * Feeds argument lists to parseCommandLine and checks either the plan it returns or the reason it
 * refuses. Accepted plans are squeezed into one line by dump() and compared whole, while refusals
 * are compared by their message. Some plans go on into diagnosticDisplay, with a terminal given by
 * the test, or are asked for a song's label. The last tests run asksForJsonDiagnostics and
 * asksForDiff on raw argument arrays, and the JSON one is held against the full parse as well. The
 * environment is a value in the row, so a case states everything it expects to matter.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quilvane {
namespace {

// The words are the tests' own and appear in the expected plans, so changing one means changing
// each row that holds it.
const char* destinationName(Destination destination) {
  switch (destination) {
    case Destination::songFile: return "in-place";
    case Destination::outputFile: return "file";
    case Destination::standardOutput: return "stdout";
    case Destination::diff: return "diff";
  }
  // Reached only by a value that is none of the enumerators. The switch has no default, which lets
  // a compiler that warns about unhandled enumerators point here when a destination is added.
  return "?";
}

const char* controlName(BackupControl control) {
  switch (control) {
    case BackupControl::none: return "none";
    case BackupControl::simple: return "simple";
    case BackupControl::numbered: return "numbered";
    case BackupControl::existing: return "existing";
  }
  // As in destinationName, a fallback for values outside the enumeration, kept out of the switch
  // so that a new control can be noticed at compile time.
  return "?";
}

// Keeps the order of the list and does not sort it, so the plans also pin the order in which kinds
// were given: "-Werror=octave,sharp" and then "-Werror=zero-block" must read
// "octave,sharp,zero-block".
std::string kindList(const std::vector<WarningKind>& kinds) {
  std::string list;
  for (const WarningKind kind : kinds) {
    // The conditional yields a plain character pointer, so the kind's name is made a std::string
    // for the + to join texts. The comma goes before each name but the first, which leaves none at
    // the end.
    list += (list.empty() ? "" : ",") + std::string(warningKindName(kind));
  }
  return list;
}

// The plan in one line, only what differs from a plain run shown after the
// songs and where they go: "a.mml b.mml -> in-place backup=simple:.orig".
std::string dump(const CommandLine& commandLine) {
  std::string text;
  // The space follows each song instead of standing before the arrow, so a run without songs
  // starts right at "-> in-place".
  for (const std::string& song : commandLine.songNames) text += song + " ";
  text += std::string("-> ") + destinationName(commandLine.destination);
  // A "-" given to -o is kept as the output's name, so "--output=-" shows as "stdout:-". Standard
  // output chosen because the song is "-" has no name and shows as "stdout" alone.
  if (!commandLine.outputName.empty()) text += ":" + commandLine.outputName;
  // The suffix is shown for each control but none, even for numbered, where the plan still carries
  // it: "--backup=t" reads "backup=numbered:.orig". With none it stays hidden, so "-b
  // --backup=off" must look like a run that never asked for a backup.
  if (commandLine.backup.control != BackupControl::none) {
    text += std::string(" backup=") + controlName(commandLine.backup.control) + ":" +
            commandLine.backup.simpleSuffix;
  }
  const WarningPolicy& warnings = commandLine.warnings;
  // Each warning setting is printed on its own, with no check against the others. The rows for "-w
  // -W" expect "no-warnings" and nothing more, so they fail if the parse leaves allFatal set.
  if (!warnings.print) text += " no-warnings";
  if (warnings.allFatal) text += " all-fatal";
  if (!warnings.fatal.empty()) text += " fatal=" + kindList(warnings.fatal);
  if (!warnings.silenced.empty()) text += " silenced=" + kindList(warnings.silenced);
  if (commandLine.checkOnly) text += " check";
  if (commandLine.quiet) text += " quiet";
  if (commandLine.watch) text += " watch";
  if (commandLine.jsonDiagnostics) text += " json";
  if (commandLine.stdinFilename) text += " stdin-name=" + *commandLine.stdinFilename;
  // The caret is on by default, so here it is the missing one that is worth a word.
  // "-fno-diagnostics-show-caret" followed by "-fdiagnostics-show-caret" therefore reads like a
  // plain run.
  if (!commandLine.look.showCaret) text += " no-caret";
  // Only the two forced choices are named. A "never" that a later "auto" takes back leaves no
  // trace in the plan.
  if (commandLine.look.colour == ColourChoice::always) text += " colour=always";
  if (commandLine.look.colour == ColourChoice::never) text += " colour=never";
  if (commandLine.look.parseableFixits) text += " parseable-fixits";
  if (commandLine.help) text += " help";
  if (commandLine.version) text += " version";
  // Words come in the order of these lines, not of the arguments: "--lsp --help" is expected as
  // "help lsp". A new field needs its line here, or no row can notice it, and its place decides
  // how the expected plans are spelled.
  if (commandLine.languageServer) text += " lsp";
  return text;
}

struct PlanCase {
  std::vector<std::string> arguments;
  std::string plan;  // dump() of the plan
  // Rows that leave this out run with the default environment. Where it is given, the method word
  // comes first and the simple suffix second, each of them optional.
  CommandLineEnvironment environment = {};
};

// Comparing the whole line means that a setting nobody asked for fails a row just as a missing one
// does. A new row should therefore spell out all that its arguments change.
TEST(CommandLineTest, PlansWhatTheArgumentsAsk) {
  // The environment only fills in what the arguments leave open. With "numbered" and "~" set, a
  // plain "s.mml" still makes no backup, and "--backup=t" beats a "simple" set there. An empty
  // method word counts as unset, and a suffix that is empty or holds "/" falls back to ".orig". On
  // the command line, -S alone already turns backups on, with the existing method.
  const PlanCase cases[] = {
      // Songs, in order, and where they go.
      {{"song.mml"}, "song.mml -> in-place"},
      {{"a.mml", "b.mml", "c.mml"}, "a.mml b.mml c.mml -> in-place"},
      {{"-n", "a.mml", "b.mml"}, "a.mml b.mml -> in-place check"},
      {{"--diff", "a.mml", "b.mml"}, "a.mml b.mml -> diff"},
      {{"-o", "out.mml", "song.mml"}, "song.mml -> file:out.mml"},
      {{"song.mml", "--output=-"}, "song.mml -> stdout:-"},
      {{"-"}, "- -> stdout"},
      {{"-", "--stdin-filename=name.mml"}, "- -> stdout stdin-name=name.mml"},
      {{"--diff", "-"}, "- -> diff"},
      {{"-o", "out.mml", "-"}, "- -> file:out.mml"},
      {{"--", "-n", "-q"}, "-n -q -> in-place"},
      {{"--watch", "-o", "out.mml", "song.mml"}, "song.mml -> file:out.mml watch"},
      {{}, "-> in-place"},
      // Backups: GNU's methods, their Emacs names and unambiguous starts.
      {{"-b", "s.mml"}, "s.mml -> in-place backup=existing:.orig"},
      {{"--backup", "s.mml"}, "s.mml -> in-place backup=existing:.orig"},
      {{"--backup=numbered", "s.mml"}, "s.mml -> in-place backup=numbered:.orig"},
      {{"--backup=t", "s.mml"}, "s.mml -> in-place backup=numbered:.orig"},
      {{"--backup=num", "s.mml"}, "s.mml -> in-place backup=numbered:.orig"},
      {{"--backup=existing", "s.mml"}, "s.mml -> in-place backup=existing:.orig"},
      {{"--backup=nil", "s.mml"}, "s.mml -> in-place backup=existing:.orig"},
      {{"--backup=simple", "s.mml"}, "s.mml -> in-place backup=simple:.orig"},
      {{"--backup=never", "s.mml"}, "s.mml -> in-place backup=simple:.orig"},
      {{"--backup=none", "s.mml"}, "s.mml -> in-place"},
      {{"--backup=off", "s.mml"}, "s.mml -> in-place"},
      {{"-b", "--backup=off", "s.mml"}, "s.mml -> in-place"},
      {{"-S", "~", "s.mml"}, "s.mml -> in-place backup=existing:~"},
      {{"--suffix=.bak", "--backup=simple", "s.mml"}, "s.mml -> in-place backup=simple:.bak"},
      {{"--backup=simple", "-S.bak", "s.mml"}, "s.mml -> in-place backup=simple:.bak"},
      // The form quilvane took before its methods.
      {{"--backup=.bak", "s.mml"}, "s.mml -> in-place backup=simple:.bak"},
      {{"--backup=~", "s.mml"}, "s.mml -> in-place backup=simple:~"},
      // The environment, as GNU tools read it.
      {{"-b", "s.mml"}, "s.mml -> in-place backup=numbered:.orig", {"numbered", std::nullopt}},
      {{"-b", "s.mml"}, "s.mml -> in-place backup=simple:~", {"never", "~"}},
      {{"-b", "s.mml"}, "s.mml -> in-place backup=existing:.orig", {"", std::nullopt}},
      {{"--backup=t", "s.mml"},
       "s.mml -> in-place backup=numbered:.orig",
       {"simple", std::nullopt}},
      {{"-b", "-S", ".x", "s.mml"}, "s.mml -> in-place backup=existing:.x", {std::nullopt, "~"}},
      {{"-b", "s.mml"}, "s.mml -> in-place backup=existing:.orig", {std::nullopt, "a/b"}},
      {{"-b", "s.mml"}, "s.mml -> in-place backup=existing:.orig", {std::nullopt, ""}},
      {{"s.mml"}, "s.mml -> in-place", {"numbered", "~"}},
      // A word that only looks like a suffix is a song.
      {{"-b", ".hidden.mml"}, ".hidden.mml -> in-place backup=existing:.orig"},
      {{"-b", "-n", ".bak"}, ".bak -> in-place backup=existing:.orig check"},
      {{"-b", "./.bak"}, "./.bak -> in-place backup=existing:.orig"},
      {{"--backup", "-n", "numbered"}, "numbered -> in-place backup=existing:.orig check"},
      // GCC's warning options.
      {{"-W", "s.mml"}, "s.mml -> in-place all-fatal"},
      {{"-Werror", "s.mml"}, "s.mml -> in-place all-fatal"},
      {{"--warnings-as-errors", "s.mml"}, "s.mml -> in-place all-fatal"},
      {{"-Werror=octave", "s.mml"}, "s.mml -> in-place fatal=octave"},
      {{"-Werror=octave,sharp", "-Werror=zero-block", "s.mml"},
       "s.mml -> in-place fatal=octave,sharp,zero-block"},
      {{"--warnings-as-errors=sharp", "s.mml"}, "s.mml -> in-place fatal=sharp"},
      {{"-Wno-sharp", "s.mml"}, "s.mml -> in-place silenced=sharp"},
      {{"-Wno-sharp", "--no-warn=octave,line-end", "s.mml"},
       "s.mml -> in-place silenced=sharp,octave,line-end"},
      {{"-nW", "s.mml"}, "s.mml -> in-place all-fatal check"},
      // GCC's first flags: every kind is on already.
      {{"-Wall", "s.mml"}, "s.mml -> in-place"},
      {{"-Wall", "-Wextra", "-Werror", "s.mml"}, "s.mml -> in-place all-fatal"},
      // GCC's diagnostic looks; the last word counts.
      {{"-fno-diagnostics-show-caret", "s.mml"}, "s.mml -> in-place no-caret"},
      {{"-fno-diagnostics-show-caret", "-fdiagnostics-show-caret", "s.mml"}, "s.mml -> in-place"},
      {{"s.mml", "-fdiagnostics-color=always"}, "s.mml -> in-place colour=always"},
      {{"-fdiagnostics-color=never", "s.mml"}, "s.mml -> in-place colour=never"},
      {{"-fdiagnostics-color=never", "-fdiagnostics-color=auto", "s.mml"}, "s.mml -> in-place"},
      {{"-fdiagnostics-color", "s.mml"}, "s.mml -> in-place colour=always"},
      {{"s.mml", "-fdiagnostics-parseable-fixits"}, "s.mml -> in-place parseable-fixits"},
      {{"-fdiagnostics-parseable-fixits", "-fno-diagnostics-parseable-fixits", "s.mml"},
       "s.mml -> in-place"},
      {{"-fdiagnostics-parseable-fixits", "--diagnostics-format=json", "-n", "s.mml"},
       "s.mml -> in-place check json parseable-fixits"},
      {{"-fno-diagnostics-color", "s.mml"}, "s.mml -> in-place colour=never"},
      {{"-qnfno-diagnostics-show-caret", "s.mml"}, "s.mml -> in-place check quiet no-caret"},
      // -w wins over every -W form, whatever the order.
      {{"-w", "-W", "s.mml"}, "s.mml -> in-place no-warnings"},
      {{"-W", "-w", "s.mml"}, "s.mml -> in-place no-warnings"},
      {{"-Werror=octave", "--no-warnings", "s.mml"}, "s.mml -> in-place no-warnings"},
      // Texts only.
      {{"--help"}, "-> in-place help"},
      {{"-V", "a", "b", "-o", "x"}, "a b -> file:x version"},
      {{"-h", "--watch"}, "-> in-place watch help"},
      {{"-q", "--diagnostics-format=json", "s.mml"}, "s.mml -> in-place quiet json"},
      {{"--diagnostics-format=text", "s.mml"}, "s.mml -> in-place"},
      // The language server, alone; --help still wins.
      {{"--lsp"}, "-> in-place lsp"},
      {{"--lsp", "--help"}, "-> in-place help lsp"},
  };
  for (const PlanCase& test : cases) {
    std::string spelling;
    for (const std::string& argument : test.arguments) spelling += argument + " ";
    // Names the row in each failure below, for as long as this turn of the loop lasts.
    SCOPED_TRACE(spelling);
    const CommandLineParse parse = parseCommandLine(test.arguments, test.environment);
    // A refused row ends the whole test here, because there is no plan to read from it. The rows
    // after it are then not run, so one failure may hide others.
    ASSERT_TRUE(parse) << parse.failure().reason;
    EXPECT_EQ(dump(parse.value()), test.plan);
  }
}

struct MistakeCase {
  std::vector<std::string> arguments;
  // The full reason, except where it names an unknown warning kind: there it is only the
  // beginning.
  std::string message;
  CommandLineEnvironment environment = {};
};

// These rows fix which complaint wins as well as its words. With --watch, -o and two songs, the
// message speaks of --watch and not of -o, and --watch with --diff is refused for that pair
// although --diff and -o clash too.
TEST(CommandLineTest, RefusesWhatMakesNoSense) {
  // Grouped short options are taken apart letter by letter: "-nx" accepts -n and complains about
  // "-x", and "-no" ends in an -o with nothing after it. A group with -b in it takes the rest as a
  // misplaced suffix, so "-nb~" gets the advice to write "-b -S ~". Words that start with -W or -f
  // are quoted whole in their message instead.
  const MistakeCase cases[] = {
      // Unknown options, missing and unwanted values.
      {{"-x", "s.mml"}, "unknown option \"-x\""},
      {{"-nx", "s.mml"}, "unknown option \"-x\""},
      {{"--bogus=1", "s.mml"}, "unknown option \"--bogus\""},
      {{"-o"}, "option \"-o\" needs a value"},
      {{"-no"}, "option \"-o\" needs a value"},
      {{"--output=", "s.mml"}, "option \"--output\" needs a file name"},
      {{"--check=1", "s.mml"}, "option \"--check\" takes no value"},
      {{"s.mml", "-x"}, "unknown option \"-x\""},
      {{"--stdin-filename=", "-"}, "option \"--stdin-filename\" needs a name"},
      {{"--diagnostics-format=xml", "s.mml"},
       "option \"--diagnostics-format\" takes \"text\" or \"json\", not \"xml\""},
      // The language server takes no song and no other option.
      {{"--lsp", "s.mml"}, "option \"--lsp\" takes no song and goes with no other option"},
      {{"--lsp", "-"}, "option \"--lsp\" takes no song and goes with no other option"},
      {{"-q", "--lsp"}, "option \"--lsp\" takes no song and goes with no other option"},
      // The first mistake is the one said.
      {{"-x", "--bogus", "s.mml"}, "unknown option \"-x\""},
      // Several songs where only one can be.
      {{"-o", "out.mml", "a.mml", "b.mml"}, "option \"-o\" takes one song, but 2 are named"},
      {{"-o", "-", "a.mml", "b.mml"}, "option \"-o\" takes one song, but 2 are named"},
      {{"--watch", "-o", "out.mml", "a.mml", "b.mml"},
       "option \"--watch\" takes one song, but 2 are named"},
      {{"a.mml", "-"}, "standard input (\"-\") can only be the one song; name it alone"},
      {{"-n", "-", "-"}, "standard input (\"-\") can only be the one song; name it alone"},
      // Combinations.
      {{"--stdin-filename=x", "s.mml"},
       "option \"--stdin-filename\" names standard input, so the song's name must be \"-\""},
      {{"--watch", "--diff", "-o", "o", "s.mml"}, "option \"--watch\" does not go with \"--diff\""},
      {{"--watch", "s.mml"},
       "option \"--watch\" needs \"-o FILE\": the song cannot be rewritten in place while it is "
       "watched"},
      {{"--watch", "-o", "-", "s.mml"},
       "option \"--watch\" needs \"-o FILE\": the song cannot be rewritten in place while it is "
       "watched"},
      {{"--watch", "-o", "out.mml", "-"},
       "option \"--watch\" needs a song file, not standard input"},
      {{"--watch", "-o", "out.mml"}, "option \"--watch\" needs a song file to watch"},
      {{"-b", "-o", "-", "s.mml"},
       "option \"--backup\" keeps files that are replaced, and \"-o -\" replaces none"},
      {{"-b", "-"},
       "option \"--backup\" keeps files that are replaced, and standard output replaces none"},
      {{"--diff", "-o", "out.mml", "s.mml"},
       "option \"--diff\" writes nothing, so it takes no \"-o\""},
      // Backups: words that would be misread are said, not taken.
      {{"-b.bak", "s.mml"},
       "option \"-b\" takes no suffix in the same word; write \"-b -S .bak\" (or "
       "\"--suffix=.bak\")"},
      {{"-nb~", "s.mml"},
       "option \"-b\" takes no suffix in the same word; write \"-b -S ~\" (or \"--suffix=~\")"},
      {{"--backup", ".bak", "s.mml"},
       "option \"--backup\" takes no separate suffix; write \"-S .bak\" (or \"--suffix=.bak\"); "
       "\".bak\" would be read as a song"},
      {{"-b", "~", "s.mml"},
       "option \"-b\" takes no separate suffix; write \"-S ~\" (or \"--suffix=~\"); \"~\" would "
       "be read as a song"},
      {{"--backup", "numbered", "s.mml"},
       "option \"--backup\" takes its method after \"=\" (\"--backup=numbered\"); \"numbered\" "
       "would be read as a song"},
      {{"--backup=numbred", "s.mml"},
       "option \"--backup\" names no backup method \"numbred\" (methods: none, off, simple, "
       "never, existing, nil, numbered, t; a suffix is given with \"-S\")"},
      {{"--backup=n", "s.mml"},
       "option \"--backup\" names no backup method \"n\" (methods: none, off, simple, never, "
       "existing, nil, numbered, t; a suffix is given with \"-S\")"},
      {{"--backup=", "s.mml"},
       "option \"--backup\" names no backup method \"\" (methods: none, off, simple, never, "
       "existing, nil, numbered, t; a suffix is given with \"-S\")"},
      {{"--backup=.a/b", "s.mml"}, "option \"--backup\" needs a suffix without \"/\""},
      {{"-S", "", "s.mml"}, "option \"-S\" needs a suffix without \"/\""},
      {{"--suffix=a/b", "s.mml"}, "option \"--suffix\" needs a suffix without \"/\""},
      {{"-b", "s.mml"},
       "VERSION_CONTROL names no backup method \"sometimes\" (methods: none, off, simple, never, "
       "existing, nil, numbered, t)",
       {"sometimes", std::nullopt}},
      // -W words are never split into short options.
      {{"-Wnosharp", "s.mml"},
       "unknown option \"-Wnosharp\" (-W takes \"-Wall\", \"-Wextra\", \"-Werror\", "
       "\"-Werror=KIND\" "
       "and \"-Wno-KIND\")"},
      {{"-Wunused", "s.mml"},
       "unknown option \"-Wunused\" (-W takes \"-Wall\", \"-Wextra\", \"-Werror\", "
       "\"-Werror=KIND\" "
       "and \"-Wno-KIND\")"},
      // -f words are read whole, as GCC's.
      {{"-fdiagnostics-color=sometimes", "s.mml"},
       "option \"-fdiagnostics-color\" takes \"auto\", \"always\" or \"never\", not \"sometimes\""},
      {{"-fdiagnostics-colour=always", "s.mml"},
       "unknown option \"-fdiagnostics-colour=always\" (-f takes \"-fdiagnostics-show-caret\", "
       "\"-fno-diagnostics-show-caret\", \"-fdiagnostics-color=WHEN\" and "
       "\"-fdiagnostics-parseable-fixits\")"},
      {{"-f", "s.mml"},
       "unknown option \"-f\" (-f takes \"-fdiagnostics-show-caret\", "
       "\"-fno-diagnostics-show-caret\", \"-fdiagnostics-color=WHEN\" and "
       "\"-fdiagnostics-parseable-fixits\")"},
      {{"-fdiagnostics-parseable-fixit", "s.mml"},
       "unknown option \"-fdiagnostics-parseable-fixit\" (-f takes \"-fdiagnostics-show-caret\", "
       "\"-fno-diagnostics-show-caret\", \"-fdiagnostics-color=WHEN\" and "
       "\"-fdiagnostics-parseable-fixits\")"},
      {{"-Wno-bogus", "s.mml"}, "option \"-Wno-KIND\" names no warning kind \"bogus\""},
      {{"-Werror=bogus", "s.mml"}, "option \"-Werror=KIND\" names no warning kind \"bogus\""},
      {{"--warnings-as-errors=", "s.mml"},
       "option \"--warnings-as-errors\" names no warning kind \"\""},
      {{"--no-warn=octave,", "s.mml"}, "option \"--no-warn\" names no warning kind \"\""},
  };
  for (const MistakeCase& test : cases) {
    std::string spelling;
    for (const std::string& argument : test.arguments) spelling += argument + " ";
    SCOPED_TRACE(spelling);
    const CommandLineParse parse = parseCommandLine(test.arguments, test.environment);
    EXPECT_FALSE(parse);
    // The kinds' list after a kind's name is the warnings' table, tested there.
    const std::string& reason = parse.failure().reason;
    // Cutting to the expected length lets a reason go on after the text in the row. A reason that
    // is shorter is not stretched, so it still fails the comparison.
    EXPECT_EQ(reason.substr(0, test.message.size()), test.message);
    // All other messages must match to their last character. Without this second check, extra
    // words at the end of a reason would go unnoticed. A new message that holds "warning kind" is
    // compared by its beginning only.
    if (test.message.find("warning kind") == std::string::npos) {
      EXPECT_EQ(reason, test.message);
    }
  }
}

// Covers the option after the mistake, before it, and with its value as a separate word behind a
// song. In the second list the arguments are fine one by one, and it is the two songs for one -o
// that are refused.
TEST(CommandLineTest, MistakeStillSaysHowToReportIt) {
  // A later --diagnostics-format still counts, so that the mistake itself can
  // be reported in JSON.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-x", "--diagnostics-format=json"},
        std::vector<std::string>{"--diagnostics-format=json", "a", "b", "-o", "c"},
        std::vector<std::string>{"--bogus", "s.mml", "--diagnostics-format", "json"}}) {
    const CommandLineParse parse = parseCommandLine(arguments);
    // Has to stop the test, since the next line reads the failure, which exists only for a refused
    // parse.
    ASSERT_FALSE(parse) << arguments.front();
    // A refused parse returns no plan, so the failure itself has to carry the form in which it is
    // to be reported.
    EXPECT_TRUE(parse.failure().jsonDiagnostics) << arguments.front();
  }
}

// Each list would be refused without its -h, --help or -V: --watch has no output file or song, "-"
// is named twice, and --diff is joined with -o. Asking for a text lifts these checks on
// combinations.
TEST(CommandLineTest, HelpOrVersionAsksOnlyForAText) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--watch", "--help"}, std::vector<std::string>{"-V", "-", "-"},
        std::vector<std::string>{"--diff", "-o", "x", "-h", "s.mml"}}) {
    const CommandLineParse parse = parseCommandLine(arguments);
    EXPECT_TRUE(parse) << parse.failure().reason;
  }
}

// How the diagnostics look: colour as GCC decides it, the terminal's width,
// and the kinds that -Werror forms make errors.
TEST(CommandLineTest, DiagnosticDisplayAsGccDecides) {
  struct DisplayCase {
    std::vector<std::string> arguments;
    // The terminal's width, then a flag that turns automatic colour off. A width of 0 goes with no
    // automatic colour, as the first row expects.
    DiagnosticTerminal terminal;
    bool colour;
    // One less than the terminal's width, so 120 gives 119 and 80 gives 79, whatever the colour. A
    // width of 0 gives the fixed width instead.
    int shownLineWidth;
  };
  const int fixed = DiagnosticDisplay::kShownLineWidth;
  const DisplayCase cases[] = {
      {{"s.mml"}, {0, false}, false, fixed},
      {{"s.mml"}, {120, false}, true, 119},
      {{"s.mml"}, {120, true}, false, 119},
      {{"-fdiagnostics-color=always", "s.mml"}, {0, true}, true, fixed},
      {{"-fdiagnostics-color=never", "s.mml"}, {80, false}, false, 79},
      {{"-fdiagnostics-color=auto", "s.mml"}, {80, false}, true, 79},
  };
  for (const DisplayCase& test : cases) {
    SCOPED_TRACE(test.arguments.front());
    // The plan is taken without a check first, so each row here must be a command line that the
    // parse accepts.
    const DiagnosticDisplay display =
        diagnosticDisplay(parseCommandLine(test.arguments).value(), test.terminal);
    EXPECT_EQ(display.colour, test.colour);
    EXPECT_EQ(display.shownLineWidth, test.shownLineWidth);
    EXPECT_TRUE(display.showCaret);
  }
  // The rows above all keep the caret, so its absence is checked apart, as is the switch for
  // parseable fix-its, which is off unless asked for.
  EXPECT_FALSE(
      diagnosticDisplay(parseCommandLine({"-fno-diagnostics-show-caret", "s"}).value(), {})
          .showCaret);
  EXPECT_FALSE(diagnosticDisplay(parseCommandLine({"s"}).value(), {}).parseableFixits);
  EXPECT_TRUE(
      diagnosticDisplay(parseCommandLine({"-fdiagnostics-parseable-fixits", "s"}).value(), {})
          .parseableFixits);

  // Lists the kinds that are marked as errors, each followed by a space. The order is that of the
  // warnings' table and not of the arguments, which is why "-Werror=sharp,octave" is expected to
  // give "octave sharp ".
  const auto errorKinds = [](const std::vector<std::string>& arguments) {
    std::string kinds;
    const DiagnosticDisplay display =
        diagnosticDisplay(parseCommandLine(arguments).value(), {});
    // The display's marks and the table of kinds share one index, so a mark is matched to its name
    // by position alone.
    for (size_t kind = 0; kind < kWarningKindCount; ++kind) {
      if (display.errorKinds[kind]) kinds += std::string(kWarningKinds[kind].name) + " ";
    }
    return kinds;
  };
  EXPECT_EQ(errorKinds({"s.mml"}), "");
  EXPECT_EQ(errorKinds({"-Werror=sharp,octave", "s.mml"}), "octave sharp ");
  EXPECT_EQ(errorKinds({"--warnings-as-errors=tie", "s.mml"}), "tie ");
  const std::string all = errorKinds({"-Werror", "s.mml"});
  // Each marked kind adds exactly one space, so counting spaces counts kinds, and the test need
  // not be changed when a kind is added. This holds as long as no kind's name contains a space.
  EXPECT_EQ(static_cast<size_t>(std::count(all.begin(), all.end(), ' ')), kWarningKindCount);
  // Turning warnings off leaves no kind to be an error, even with -Werror after it.
  EXPECT_EQ(errorKinds({"-w", "-Werror", "s.mml"}), "");
}

// The label is what messages call the song. Only "-" is replaced, by the name from
// --stdin-filename or else by "<stdin>"; a song in a file keeps the name it was given.
TEST(CommandLineTest, LabelsStandardInput) {
  EXPECT_EQ(parseCommandLine({"-"}).value().songLabel("-"), "<stdin>");
  EXPECT_EQ(parseCommandLine({"--stdin-filename=a.mml", "-"}).value().songLabel("-"), "a.mml");
  EXPECT_EQ(parseCommandLine({"b.mml"}).value().songLabel("b.mml"), "b.mml");
}

// Read with no memory taken, for a run that runs out of it before its
// arguments are parsed: the same answer getopt_long's parse gives.
TEST(CommandLineTest, JsonFormAskedForWithoutParsing) {
  const struct {
    // Laid out like argv but without the program's name: the scan must look at the very first
    // word, since "--diag=json" standing alone is expected to count.
    std::vector<const char*> arguments;
    // The last format given decides, and nothing after "--" is an option. A shortened name counts
    // while it fits one option only, so "--dia" is enough. The option without its value asks for
    // nothing.
    bool json;
  } kCases[] = {
      {{"song.mml"}, false},
      {{"--diagnostics-format=json", "song.mml"}, true},
      {{"--diagnostics-format", "json", "song.mml"}, true},
      {{"--diag=json"}, true},
      {{"--dia", "json"}, true},
      {{"--di=json"}, false},  // "--diff" too: getopt_long refuses it
      {{"--diagnostics-format=json", "--diagnostics-format=text"}, false},
      {{"--diagnostics-format=text", "--diagnostics-format=json"}, true},
      {{"--", "--diagnostics-format=json"}, false},
      {{"--diagnostics-format"}, false},
      {{"--diagnostics-formats=json"}, false},
  };
  for (const auto& row : kCases) {
    std::string shown;
    for (const char* argument : row.arguments) shown += std::string(argument) + " ";
    EXPECT_EQ(asksForJsonDiagnostics(static_cast<int>(row.arguments.size()), row.arguments.data()),
              row.json)
        << shown;
    // Making the right side a std::string compares the texts, where two character pointers would
    // compare addresses. The row that starts with "--" and goes on is left out of the check
    // against the parse.
    if (row.arguments.size() == 1 || row.arguments.front() != std::string("--")) {
      std::vector<std::string> arguments(row.arguments.begin(), row.arguments.end());
      const CommandLineParse parse = parseCommandLine(arguments, {});
      // Where the parse refuses the arguments and the row expects no JSON, as with "--di=json" or
      // a missing value, the two answers are not compared.
      if (parse || row.json) {
        // The answer lies in the plan or in the failure, whichever the parse returned, so only
        // that one may be read.
        EXPECT_EQ(parse ? parse->jsonDiagnostics : parse.failure().jsonDiagnostics, row.json)
            << shown;
      }
    }
  }
}

// The same rules as for the JSON form, seen from the other option: "--dif" can only mean --diff,
// while "--di" could also start --diagnostics-format and is not taken. "--diffs" is longer than
// the option, so it is no short form of it.
TEST(CommandLineTest, DiffAskedForWithoutParsing) {
  const struct {
    std::vector<const char*> arguments;
    bool diff;
  } kCases[] = {
      {{"song.mml"}, false},     {{"--diff", "song.mml"}, true}, {{"--dif"}, true},
      {{"--di"}, false},         {{"--diffs"}, false},           {{"--", "--diff"}, false},
      {{"--diff=yes"}, false},  // refused by the parse: takes no value
  };
  for (const auto& row : kCases) {
    // Only the scan is checked here, with no parse beside it, so the expected values in the rows
    // are the one thing that ties it to the real option rules.
    EXPECT_EQ(asksForDiff(static_cast<int>(row.arguments.size()), row.arguments.data()), row.diff)
        << row.arguments.back();
  }
}

}  // namespace

}  // namespace quilvane
