// orbel: build, list, check, disassemble and run programs for the Orbel virtual CPU.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "console_ports.h"
#include "dap/debug_adapter.h"
#include "debugger.h"
#include "exit_status.h"
#include "lsp/language_server.h"
#include "run_program.h"

#ifndef ORBEL_VERSION
// The build may define this; it has to be a string literal, because DescribeTool joins it to
// "orbel " by literal concatenation.
#define ORBEL_VERSION "unknown"
#endif

namespace {

using namespace orbeltool;

// The options every command that compiles a source shares.
void AddCompileOptions(CLI::App *command, CompileOptions &options, const char *optimizeHelp) {
  // CLI11 keeps references to the bound fields and fills them while parsing, so `options` must
  // outlive the parse.
  command->add_flag("-O,--optimize", options.optimize, optimizeHelp);
  command->add_flag("--werror", options.warningsAsErrors, "Treat warnings as errors (status 1); also -Werror, --Werror");
  // A name is taken here as it stands. Main checks the collected names after the parse, for
  // whichever spelling they came in.
  command->add_option("--no-warning", options.disabledWarnings,
                      "Do not show the warning NAME (also -Wno-NAME); names: " + WarningNames())
      ->option_text("NAME");
}

// Everything the command line can say, and the command of each word.
struct CommandLine {
  // The trace, profile, perfMap and memoryLimit texts are kept raw, because Run turns them into
  // values and words its own messages for bad ones.
  std::string source, file, output, input, trace, profile, perfMap, memoryLimit;
  // Either empty, when the option is absent, or two strings, since the option is declared with
  // expected(2).
  std::vector<std::string> snapshotAt;  // N FILE
  std::vector<std::string> files;
  // The compile options of several commands bind to this one object, which works because a single
  // command is parsed per call. Run copies it into `run.compile`.
  CompileOptions compile;
  RunCommandOptions run;
  bool lineMap = false;
  // The parent CLI::App owns the commands, so these are borrowed pointers. They are null until
  // DefineCommands has run, and NamedCommand and Dispatch dereference them.
  CLI::App *build = nullptr, *runCommand = nullptr, *resume = nullptr, *list = nullptr, *dis = nullptr,
           *check = nullptr, *debug = nullptr, *dap = nullptr,
           *lsp = nullptr;

  std::vector<CLI::App *> Commands() const { return {build, runCommand, resume, list, dis, check, debug, dap, lsp}; }
};

void DescribeTool(CLI::App &app) {
  app.set_version_flag("--version", "orbel " ORBEL_VERSION);
  // Exactly one command must be given, which is what lets Dispatch test the commands one after the
  // other.
  app.require_subcommand(1);
  app.footer("Run 'orbel COMMAND --help' for the options of a command. Exit statuses: 0 done, "
             "1 compile error, 2 bad command line, 3 file error, 4 malformed image, 5 no VirtualCpu, "
             "6 program stopped by the runtime (a stack full), 7 trap, 8 memory limit, 9 snapshot written, "
             "10 snapshot refused, 11 ret with an empty call stack (--strict), 124 time-out, 130 interrupted, 141 output closed; "
             "for run and resume, a program's 'exit N' gives N modulo 256.");
}

CLI::App *DefineBuild(CLI::App &app, CommandLine &line) {
  CLI::App *build = app.add_subcommand("build", "Compile a source file to an image file");
  build->add_option("SOURCE", line.source, "Source file (.orb; '-': standard input)")->required();
  AddCompileOptions(build, line.compile, "Optimize the program before encoding it");
  // Without the option `line.output` stays empty, and BuildImage receives that empty string.
  build->add_option("-o,--output", line.output, "Image file to write (default: SOURCE with the extension .obx)");
  build->add_flag("-g,--line-map", line.lineMap, "Also write the line map file IMAGE.lines for run and debug");
  return build;
}

// "reference, threaded or jit".
std::string EngineList() {
  std::string list;
  const size_t count = std::size(kEngineNames);
  // The first name gets no separator, the last one " or " and those between ", ". The test for the
  // first comes first, so a list of one name has no separator and a list of two reads "a or b".
  for (size_t i = 0; i < count; ++i) list += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") + kEngineNames[i];
  return list;
}

// The options of run and resume.
void AddRunOptions(CLI::App *run, CommandLine &line) {
  AddCompileOptions(run, line.compile, "Optimize a source before running it");
  // The parser accepts any number here; RefuseOptions later turns away negative values, infinities
  // and NaN.
  run->add_option("-t,--timeout", line.run.timeoutSeconds, "Stop the program after this many seconds (0: no limit)");
  run->add_option("--input", line.run.inputPath,
                  "Console input (ports 4 to 6) from this file; default: standard input, or an empty input "
                  "when FILE is standard input");
  // A flag bound to a string takes an optional value: bare it stores "true", with =FILE the file
  // name. Whether it was given at all is asked with count() in Run.
  run->add_flag("--profile", line.profile,
                "Count the instructions each line and procedure executes and write the hottest to standard error "
                "(--profile=FILE: to FILE); the run goes on the reference engine")
      ->option_text("[=FILE]");
  // The check makes the parse itself fail on any other word, so Run needs no test of its own for
  // the format.
  run->add_option("--profile-format", line.run.profile.format,
                  "table (the default): the hottest lines and the procedures; collapsed: call stacks for "
                  "flame-graph tools")
      ->check(CLI::IsMember({"table", "collapsed"}));
  run->add_flag("--perf-map", line.perfMap,
                "Write where the JIT put each translated region, named by procedure and source line, as a perf "
                "map (/tmp/perf-PID.map, or --perf-map=FILE), so that perf report names Orbel code")
      ->option_text("[=FILE]");
  run->add_flag("--trace", line.trace, "Write each executed instruction to standard error (--trace=N: the first N)")
      ->option_text("[=N]");
  // The name is not checked against the list: SelectEngine asks the runtime, which may have fewer
  // engines than the help text names.
  run->add_option("--engine", line.run.engine, "Run on this engine of the runtime: " + EngineList() +
                  " (default: the best one it has)");
  run->add_flag("--stats", line.run.observe.stats, "Watch the whole run and write its counts to standard error at the end");
  // Bound to a text rather than a number for the sake of the suffix: ParseByteSize reads "64K" as
  // 64 shifted left by 10, which is 65536.
  run->add_option("--memory-limit", line.memoryLimit,
                  "Bytes the program's registers, arrays and stacks may hold (suffix K, M or G; 0: no limit)")
      ->option_text("SIZE");
  run->add_flag("--strict", line.run.strict,
                "Stop the program at a ret with an empty call stack (status 11) instead of warning once and "
                "going on at address 0");
  // The two values arrive as plain strings in the order N, FILE; Run checks N and relies on that
  // order.
  run->add_option("--snapshot-at", line.snapshotAt,
                  "Stop after N instructions and write the program's state to FILE (for resume)")
      ->expected(2)
      ->option_text("N FILE");
}

CLI::App *DefineRun(CLI::App &app, CommandLine &line) {
  CLI::App *run = app.add_subcommand("run", "Run a source file (compiled in memory) or an image file");
  // The same field takes the PROGRAM of resume, so RunProgram finds the program in one place for
  // both commands.
  run->add_option("FILE", line.run.path, "Source (.orb) or image (.obx) file; '-': standard input")->required();
  AddRunOptions(run, line);
  run->footer("Console ports:\n" + DescribeConsolePorts() +
              "A file ending in .obx is an image, one ending in .orb a source; any other file is an "
              "image if it is not source text or passes the image validator, else a source.\n"
              "The status is the program's 'exit N' modulo 256 (0 at the end of the program); 6 when the "
              "runtime stopped it (a stack full), 8 at the memory limit, 9 when --snapshot-at wrote its "
              "snapshot, 11 at a ret with an empty call stack under --strict. No console port traps (7).\n");
  return run;
}

CLI::App *DefineResume(CLI::App &app, CommandLine &line) {
  CLI::App *resume = app.add_subcommand("resume", "Continue a run from its snapshot (run --snapshot-at)");
  // A non-empty `resumePath` is what makes RunProgram restore a snapshot before it starts the
  // instance, so `run` leaves it empty.
  resume->add_option("SNAPSHOT", line.run.resumePath, "Snapshot file written by run --snapshot-at")->required();
  resume->add_option("PROGRAM", line.run.path, "The program the snapshot is of, as run takes it")->required();
  AddRunOptions(resume, line);
  resume->footer("The program must be the one the snapshot was taken of (a source with the same -O); the "
                 "console input starts afresh. Statuses as for run; 10 when the snapshot is refused.\n");
  return resume;
}

CLI::App *DefineList(CLI::App &app, CommandLine &line) {
  CLI::App *list = app.add_subcommand("list", "Print the assembly listing of a source file");
  list->add_option("SOURCE", line.source, "Source file (.orb; '-': standard input)")->required();
  AddCompileOptions(list, line.compile, "List the optimized program");
  return list;
}

CLI::App *DefineDis(CLI::App &app, CommandLine &line) {
  CLI::App *dis = app.add_subcommand("dis", "Decode an image file into readable instructions");
  // `file` is shared with debug, while build and list use `source`; Dispatch has to pass the field
  // that the command's own definition binds.
  dis->add_option("IMAGE", line.file, "Image file (.obx; '-': standard input)")->required();
  return dis;
}

CLI::App *DefineCheck(CLI::App &app, CommandLine &line) {
  CLI::App *check =
      app.add_subcommand("check", "Compile sources (validate images) and report, without running or writing");
  // Binding a vector lets the argument repeat, so one call can check several files.
  check->add_option("FILE", line.files, "Source or image files ('-': standard input)")->required();
  AddCompileOptions(check, line.compile, "Optimize too, as build -O and run -O do");
  return check;
}

CLI::App *DefineDebug(CLI::App &app, CommandLine &line) {
  CLI::App *debug = app.add_subcommand("debug", "Debug a source or image file; commands come from standard input");
  debug->add_option("FILE", line.file, "Source (.orb) or image (.obx) file")->required();
  AddCompileOptions(debug, line.compile, "Optimize a source before debugging it");
  // This is a field of its own, not `run.inputPath`: debug does not pass through Run, and Dispatch
  // hands the value to DebugFile directly.
  debug->add_option("--input", line.input, "File the program's console input comes from (default: none)");
  debug->add_option("--engine", line.run.engine,
                    "Run on this engine of the runtime (a run with breakpoints or steps uses the reference engine)");
  debug->footer("Type 'help' at the (orbel) prompt for the commands; docs/debugging.md describes them.\n");
  return debug;
}

CLI::App *DefineDap(CLI::App &app) {
  CLI::App *dap = app.add_subcommand("dap", "Serve the Debug Adapter Protocol on standard input and output, for editors");
  dap->footer("The editor's launch request names the program; docs/debugging.md shows editor configurations.\n");
  return dap;
}

CLI::App *DefineLsp(CLI::App &app) {
  CLI::App *lsp = app.add_subcommand("lsp", "Serve the Language Server Protocol on standard input and output, for editors");
  lsp->footer("docs/editors.md shows editor configurations.\n");
  return lsp;
}

// Must run before NamedCommand and Dispatch, which read the pointers set here. A new command also
// needs a place in Commands(), in the list of NamedCommand's message and in Dispatch.
void DefineCommands(CLI::App &app, CommandLine &line) {
  line.build = DefineBuild(app, line);
  line.runCommand = DefineRun(app, line);
  line.resume = DefineResume(app, line);
  line.list = DefineList(app, line);
  line.dis = DefineDis(app, line);
  line.check = DefineCheck(app, line);
  line.debug = DefineDebug(app, line);
  line.dap = DefineDap(app);
  line.lsp = DefineLsp(app);
}

// The command the first argument names; nullptr for none. CLI11 would take
// an unknown command for a stray argument and only say that a command is
// required, so an unknown word is refused here, with the commands listed.
std::optional<const CLI::App *> NamedCommand(int argc, char **argv, const CommandLine &line) {
  // The two empty results differ. A null pointer inside the optional means that no command was
  // named and parsing goes on; nullopt means that the word was refused and the message is printed.
  if (argc <= 1) return nullptr;
  for (const CLI::App *command : line.Commands())
    if (command->get_name() == argv[1]) return command;
  // An option in first place, such as --help or --version, is left to the parser. An empty first
  // argument does not start with a dash, so it is refused as an unknown command.
  if (argv[1][0] == '-') return nullptr;
  std::fprintf(stderr, "orbel: unknown command '%s' (commands: build, run, resume, list, dis, check, debug, dap, lsp)\n",
               argv[1]);
  return std::nullopt;
}

// The arguments as CLI11 takes them: last first, and -Werror and --Werror
// (compilers' users write them; CLI11 takes a one-dash option for a
// one-letter one) as --werror, -Wno-NAME and --Wno-NAME as --no-warning=NAME.
std::vector<std::string> ArgumentsForParser(int argc, char **argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  for (std::string &argument : arguments) {
    if (argument == "-Werror" || argument == "--Werror") argument = "--werror";
    // "-Wno-unused" becomes "--no-warning=unused". A bare "-Wno-" has no name after the prefix and
    // stays as written. The rewritten form matches neither prefix, so it is not changed twice.
    for (const std::string_view prefix : {"-Wno-", "--Wno-"})
      if (argument.starts_with(prefix) && argument.size() > prefix.size())
        argument = "--no-warning=" + argument.substr(prefix.size());
  }
  std::reverse(arguments.begin(), arguments.end());
  return arguments;
}

// The count written apart from --trace ("--trace 20", which CLI11 reads as
// a bare --trace and a stray argument 20), if the arguments (last first)
// hold one.
std::optional<std::string> TraceCountApart(const std::vector<std::string> &arguments) {
  // With the last argument first, the word that followed argument i on the command line is at i -
  // 1, hence the start at 1. "run --trace 20 a.orb" is held as a.orb, 20, --trace, run, and i = 2
  // finds the count 20.
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string &next = arguments[i - 1];
    // all_of is true for an empty string, so emptiness is tested separately.
    if (arguments[i] == "--trace" && !next.empty() &&
        std::all_of(next.begin(), next.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return next;
  }
  return std::nullopt;
}

// Parses the arguments; a status when the tool is done (help, version, or
// a usage error with its message printed).
std::optional<int> Parse(CLI::App &app, const std::vector<std::string> &arguments, const CLI::App *named) {
  // CLI11 derives its help and version requests from ParseError, so their handlers must stand
  // before the general one, which would print them as usage errors.
  try {
    // The parse works on a copy, so that `arguments` is still whole when the error handler looks
    // through it for a trace count.
    std::vector<std::string> taken = arguments;  // CLI11 consumes them
    app.parse(taken);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    // An error in a command's own arguments points at that command's help.
    const std::string help = named ? "orbel " + named->get_name() + " --help" : "orbel --help";
    // Printed here instead of through app.exit, so that usage errors share one message form and
    // the one status kExitUsage, not CLI11's own codes.
    std::fprintf(stderr, "orbel: %s (see '%s')\n", e.what(), help.c_str());
    if (std::optional<std::string> count = TraceCountApart(arguments))
      std::fprintf(stderr, "orbel: hint: --trace takes its count after an equals sign: --trace=%s\n", count->c_str());
    return kExitUsage;
  }
  return std::nullopt;
}

// Serves both run and resume: turns the option texts that CLI11 left raw into values of
// `line.run`, refusing bad ones before any file is opened, then hands over to RunProgram.
int Run(CommandLine &line) {
  line.run.compile = line.compile;
  // Both commands define the same options on the same fields, but count() belongs to one command's
  // option, so it must be asked of the command that was parsed.
  const CLI::App *command = line.resume->parsed() ? line.resume : line.runCommand;
  // Presence and text are passed separately, because an empty text alone does not tell whether the
  // flag was given.
  std::optional<int64_t> traceLines = ParseTraceLimit(command->count("--trace") > 0, line.trace);
  if (!traceLines) {
    std::fprintf(stderr, "orbel: --trace=N needs a positive number of lines, not '%s' (see 'orbel run --help')\n",
                 line.trace.c_str());
    return kExitUsage;
  }
  line.run.observe.trace = *traceLines;
  const char *help = line.resume->parsed() ? "orbel resume --help" : "orbel run --help";
  // An empty text means that the option was not given, and `run.memoryLimit` keeps its default.
  if (!line.memoryLimit.empty()) {
    std::optional<uint64_t> bytes = ParseByteSize(line.memoryLimit);
    if (!bytes) {
      std::fprintf(stderr, "orbel: --memory-limit needs a size in bytes (or with K, M, G), not '%s' (see '%s')\n",
                   line.memoryLimit.c_str(), help);
      return kExitUsage;
    }
    line.run.memoryLimit = *bytes;
  }
  if (!line.snapshotAt.empty()) {
    const std::string &text = line.snapshotAt[0];
    uint64_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // The whole text must be a number: "12x" stops at the x, "-5" does not parse as unsigned, and
    // a value too large for 64 bits sets the error. Zero is refused because a `snapshotAt` of 0
    // means no snapshot to RunProgram.
    if (error != std::errc() || end != text.data() + text.size() || count == 0) {
      std::fprintf(stderr, "orbel: --snapshot-at needs a positive number of instructions, not '%s' (see '%s')\n",
                   line.snapshotAt[0].c_str(), help);
      return kExitUsage;
    }
    // RunProgram sets this count as the instruction budget and writes the snapshot when the run
    // ends by using it up.
    line.run.snapshotAt = count;
    line.run.snapshotPath = line.snapshotAt[1];
  }
  if (command->count("--perf-map") > 0) {
    line.run.perfMap.enabled = true;
    // When the path stays empty, WritePerfMap chooses /tmp/perf-PID.map.
    if (line.perfMap != "true") line.run.perfMap.path = line.perfMap;  // a bare --perf-map reads as "true"
  }
  if (command->count("--profile") > 0) {
    line.run.profile.enabled = true;
    if (line.profile != "true") line.run.profile.path = line.profile;  // a bare --profile reads as "true"
  }
  return RunProgram(line.run);
}

// Carries out the command that was parsed.
int Dispatch(CommandLine &line) {
  if (line.build->parsed()) return BuildImage(line.source, line.compile, line.output, line.lineMap);
  if (line.runCommand->parsed() || line.resume->parsed()) return Run(line);
  // The values are matched to fields by position, so their order must follow the declaration of
  // the options type.
  if (line.debug->parsed()) return DebugFile({line.file, line.compile, line.input, line.run.engine});
  if (line.dap->parsed()) return RunDebugAdapter();
  if (line.lsp->parsed()) return RunLanguageServer();
  if (line.list->parsed()) return ListAssembly(line.source, line.compile);
  if (line.dis->parsed()) return DisassembleFile(line.file);
  if (line.check->parsed()) return CheckFiles(line.files, line.compile);
  // The parser insists on a command, so this is reached only if a command is defined but has no
  // branch above.
  return kExitUsage;
}

int Main(int argc, char **argv) {
  CLI::App app{"Build, inspect and run programs for the Orbel virtual CPU.\n"
               "Sources end in .orb, images in .obx; '-' reads standard input.",
               "orbel"};
  DescribeTool(app);
  // The options hold references into this object, so it has to live until the parse and Dispatch
  // are done.
  CommandLine line;
  DefineCommands(app, line);
  // Looked up before the parse, so that an unknown word gets the message with the commands, and a
  // later parse error can point at the named command's help.
  const std::optional<const CLI::App *> named = NamedCommand(argc, argv, line);
  if (!named) return kExitUsage;
  if (std::optional<int> done = Parse(app, ArgumentsForParser(argc, argv), *named)) return *done;
  // Comes after the parse, when names from --no-warning and from the rewritten -Wno- forms are in
  // one list, and before Dispatch, so a misspelt name stops the tool before the command does any
  // work.
  if (std::optional<std::string> unknown = UnknownWarningName(line.compile.disabledWarnings)) {
    std::fprintf(stderr, "orbel: -Wno-%s names no warning (warnings: %s)\n", unknown->c_str(), WarningNames().c_str());
    return kExitUsage;
  }
  return Dispatch(line);
}

}  // namespace

int main(int argc, char **argv) {
  // The last handler for exceptions that the commands let through: they end in one line on
  // standard error and kExitInternal instead of std::terminate.
  try {
    return Main(argc, argv);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "orbel: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "orbel: unexpected failure\n");
  }
  return kExitInternal;
}
