// orbel: build, list, check, disassemble and run programs for the Orbel virtual CPU.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <optional>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "commands.h"
#include "console_ports.h"
#include "debugger.h"
#include "exit_status.h"
#include "run_program.h"

#ifndef ORBEL_VERSION
// Must expand to a string literal, since it is pasted onto "orbel " for --version; a definition
// from the build needs its quotes.
#define ORBEL_VERSION "unknown"
#endif

namespace {

using namespace orbeltool;

// The options every command that compiles a source shares.
void AddCompileOptions(CLI::App *command, CompileOptions &options, const char *optimizeHelp) {
  // CLI11 keeps references to these fields and fills them while parsing, so options must outlive
  // the parse.
  command->add_flag("-O,--optimize", options.optimize, optimizeHelp);
  command->add_flag("--werror", options.warningsAsErrors, "Treat warnings as errors (status 1); also -Werror");
}

// Declares the commands, checks the command word, parses, then hands over to the one command that
// was named, whose result becomes the exit status. Exceptions other than parse errors and help or
// version requests pass on to main below.
int Main(int argc, char **argv) {
  CLI::App app{"Build, inspect and run programs for the Orbel virtual CPU.\n"
               "Sources end in .orb, images in .obx; '-' reads standard input.",
               "orbel"};
  app.set_version_flag("--version", "orbel " ORBEL_VERSION);
  // Exactly one command per call, which the shared variables and the chain of parsed() tests below
  // rely on.
  app.require_subcommand(1);
  app.footer("Run 'orbel COMMAND --help' for the options of a command. Exit statuses: 0 done, "
             "1 compile error, 2 bad command line, 3 file error, 4 malformed image, 5 no VirtualCpu, "
             "6 program stopped by the runtime, 124 time-out, 130 interrupted, 141 output closed; "
             "for run, a program's 'exit N' gives N modulo 256.");

  // Targets for the parsed values. Commands share them, as build and list share source and dis and
  // debug share file, which works because one command is parsed per call.
  std::string source, file, output;
  std::vector<std::string> files;
  CompileOptions compile;
  RunOptions runOptions;
  std::string input, trace;
  bool lineMap = false;

  CLI::App *build = app.add_subcommand("build", "Compile a source file to an image file");
  build->add_option("SOURCE", source, "Source file (.orb; '-': standard input)")->required();
  AddCompileOptions(build, compile, "Optimize the program before encoding it");
  build->add_option("-o,--output", output, "Image file to write (default: SOURCE with the extension .obx)");
  build->add_flag("-g,--line-map", lineMap, "Also write the line map file IMAGE.lines for run and debug");

  CLI::App *run = app.add_subcommand("run", "Run a source file (compiled in memory) or an image file");
  run->add_option("FILE", runOptions.path, "Source (.orb) or image (.obx) file; '-': standard input")->required();
  AddCompileOptions(run, compile, "Optimize a source before running it");
  run->add_option("-t,--timeout", runOptions.timeoutSeconds, "Stop the program after this many seconds (0: no limit)");
  run->add_option("--input", runOptions.inputPath,
                  "Console input (ports 4 to 6) from this file; default: standard input, or an empty input "
                  "when FILE is standard input");
  // A flag does not take the next word, so N must be joined by '='; in "--trace 5" the 5 counts as
  // a separate argument. The text is turned into a number after parsing.
  run->add_flag("--trace", trace, "Write each executed instruction to standard error (--trace=N: the first N)")
      ->option_text("[=N]");
  run->add_option("--engine", runOptions.engine, "Run on this engine of the runtime: reference, threaded or jit "
                  "(default: the best one it has)");
  run->add_flag("--stats", runOptions.observe.stats, "Watch the whole run and write its counts to standard error at the end");
  run->footer("Console ports:\n" + DescribeConsolePorts() +
              "A file ending in .obx is an image, one ending in .orb a source; any other file is an "
              "image if it passes the image validator, else a source.\n"
              "The status is the program's 'exit N' modulo 256 (0 at the end of the program); 6 when the "
              "runtime stopped it (a stack full).\n");

  CLI::App *list = app.add_subcommand("list", "Print the assembly listing of a source file");
  list->add_option("SOURCE", source, "Source file (.orb; '-': standard input)")->required();
  AddCompileOptions(list, compile, "List the optimized program");

  CLI::App *dis = app.add_subcommand("dis", "Decode an image file into readable instructions");
  dis->add_option("IMAGE", file, "Image file (.obx; '-': standard input)")->required();

  CLI::App *check = app.add_subcommand("check", "Compile sources (validate images) and report, without running or writing");
  check->add_option("FILE", files, "Source or image files ('-': standard input)")->required();
  AddCompileOptions(check, compile, "Optimize too, as build -O and run -O do");

  CLI::App *debug = app.add_subcommand("debug", "Debug a source or image file; commands come from standard input");
  debug->add_option("FILE", file, "Source (.orb) or image (.obx) file")->required();
  AddCompileOptions(debug, compile, "Optimize a source before debugging it");
  debug->add_option("--input", input, "File the program's console input comes from (default: none)");
  debug->footer("Type 'help' at the (orbel) prompt for the commands; docs/cli.md describes them.\n");

  // CLI11 would take an unknown command for a stray argument and only say
  // that a command is required.
  const std::vector<CLI::App *> commands = {build, run, list, dis, check, debug};
  // Stays null when the first argument is an option or an unknown word; it also picks the help
  // command named in a parse error.
  const CLI::App *named = nullptr;
  if (argc > 1)
    for (CLI::App *c : commands)
      if (c->get_name() == argv[1]) named = c;
  // Arguments with a leading dash, such as --help, go on to CLI11. "orbel biuld a.orb" stops here;
  // plain "orbel" goes on and fails for lack of a command.
  if (argc > 1 && argv[1][0] != '-' && named == nullptr) {
    std::fprintf(stderr, "orbel: unknown command '%s' (commands: build, run, list, dis, check, debug)\n", argv[1]);
    return kExitUsage;
  }

  // CLI11 takes a one-dash option for a one-letter one; compilers' users
  // write -Werror.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  for (std::string &argument : arguments)
    if (argument == "-Werror") argument = "--werror";
  // "orbel build a.orb" becomes {"a.orb", "build"}; the program name is left out.
  std::reverse(arguments.begin(), arguments.end());  // CLI11 takes them last first

  // Help and version requests are exceptions derived from ParseError, so their handlers must come
  // first; otherwise asking for help would end as a usage error. app.exit prints the text and
  // returns CLI11's status for it.
  try {
    app.parse(arguments);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    // An error in a command's own arguments points at that command's help.
    const std::string help = named ? "orbel " + named->get_name() + " --help" : "orbel --help";
    // "orbel build" with no source points at 'orbel build --help'.
    std::fprintf(stderr, "orbel: %s (see '%s')\n", e.what(), help.c_str());
    return kExitUsage;
  }

  if (build->parsed()) return BuildImage(source, compile, output, lineMap);
  if (run->parsed()) {
    // The shared compile options were filled outside runOptions, so they must be copied before
    // RunProgram sees them.
    runOptions.compile = compile;
    // The count tells a --trace without a value from no --trace at all; an empty result means the
    // value was no usable limit.
    std::optional<int64_t> traceLines = ParseTraceLimit(run->count("--trace") > 0, trace);
    if (!traceLines) {
      std::fprintf(stderr, "orbel: --trace=N needs a positive number of lines, not '%s' (see 'orbel run --help')\n",
                   trace.c_str());
      return kExitUsage;
    }
    runOptions.observe.trace = *traceLines;
    return RunProgram(runOptions);
  }
  if (debug->parsed()) return DebugFile({file, compile, input});
  if (list->parsed()) return ListAssembly(source, compile);
  if (dis->parsed()) return DisassembleFile(file);
  if (check->parsed()) return CheckFiles(files, compile);
  // Parsing lets no call through without a command, so this is reached if a command is declared
  // above but has no line in this chain.
  return kExitUsage;
}

}  // namespace

// Turns an exception that escapes Main into one line on standard error and kExitInternal. Mistakes
// in the option declarations, which CLI11 throws while the commands are set up, also arrive here.
int main(int argc, char **argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "orbel: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "orbel: unexpected failure\n");
  }
  return kExitInternal;
}
