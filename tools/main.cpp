// orbel: build, list, disassemble and run programs for the Orbel virtual CPU.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <optional>
#include <cstdio>
#include <vector>
#include <exception>

#include "commands.h"
#include "console_ports.h"
#include "debugger.h"
#include "exit_status.h"
#include "run_program.h"

#ifndef ORBEL_VERSION
#define ORBEL_VERSION "unknown"
#endif

namespace {

using namespace orbeltool;

int Main(int argc, char **argv) {
  CLI::App app{"Build, inspect and run programs for the Orbel virtual CPU.\n"
               "Sources end in .orb, images in .obx.",
               "orbel"};
  app.set_version_flag("--version", "orbel " ORBEL_VERSION);
  app.require_subcommand(1);
  app.footer("Run 'orbel COMMAND --help' for the options of a command. Exit statuses: 0 done, "
             "1 compile error, 2 bad command line, 3 file error, 4 malformed image, "
             "124 time-out, 130 interrupted, 141 output closed.");

  std::string source, file, output, input;
  bool optimize = false, lineMap = false, stats = false;
  double timeout = 0;
  std::string trace;

  CLI::App *build = app.add_subcommand("build", "Compile a source file to an image file");
  build->add_option("SOURCE", source, "Source file (.orb)")->required();
  build->add_flag("-O,--optimize", optimize, "Optimize the program before encoding it");
  build->add_option("-o,--output", output, "Image file to write (default: SOURCE with the extension .obx)");
  build->add_flag("-g,--line-map", lineMap, "Also write the line map file IMAGE.lines for run and debug");

  CLI::App *run = app.add_subcommand("run", "Run a source file (compiled in memory) or an image file");
  run->add_option("FILE", file, "Source (.orb) or image (.obx) file")->required();
  run->add_flag("-O,--optimize", optimize, "Optimize a source before running it");
  run->add_option("-t,--timeout", timeout, "Stop the program after this many seconds (0: no limit)");
  run->add_flag("--trace{all}", trace, "Write each executed instruction to standard error (--trace=N: the first N)");
  run->add_flag("--stats", stats, "Watch the whole run and write its counts to standard error at the end");
  run->footer("Console ports:\n" + DescribeConsolePorts() +
              "A file ending in .obx is an image, one ending in .orb a source; any other file is an "
              "image if it passes the image validator, else a source.\n");

  CLI::App *list = app.add_subcommand("list", "Print the assembly listing of a source file");
  list->add_option("SOURCE", source, "Source file (.orb)")->required();
  list->add_flag("-O,--optimize", optimize, "List the optimized program");

  CLI::App *dis = app.add_subcommand("dis", "Decode an image file into readable instructions");
  dis->add_option("IMAGE", file, "Image file (.obx)")->required();

  CLI::App *debug = app.add_subcommand("debug", "Debug a source or image file; commands come from standard input");
  debug->add_option("FILE", file, "Source (.orb) or image (.obx) file")->required();
  debug->add_flag("-O,--optimize", optimize, "Optimize a source before debugging it");
  debug->add_option("--input", input, "File the program's console input comes from (default: none)");
  debug->footer("Type 'help' at the (orbel) prompt for the commands; docs/cli.md describes them.\n");

  // CLI11 would take an unknown command for a stray argument and only say
  // that a command is required.
  const std::vector<CLI::App *> commands = {build, run, list, dis, debug};
  if (argc > 1 && argv[1][0] != '-' &&
      std::none_of(commands.begin(), commands.end(), [&](CLI::App *c) { return c->get_name() == argv[1]; })) {
    std::fprintf(stderr, "orbel: unknown command '%s' (commands: build, run, list, dis, debug)\n", argv[1]);
    return kExitUsage;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    std::fprintf(stderr, "orbel: %s (see 'orbel --help')\n", e.what());
    return kExitUsage;
  }

  if (build->parsed()) return BuildImage(source, optimize, output, lineMap);
  if (run->parsed()) {
    std::optional<int64_t> traceLines = ParseTraceLimit(run->count("--trace") > 0, trace);
    if (!traceLines) {
      std::fprintf(stderr, "orbel: --trace=N needs a positive number of lines, not '%s'\n", trace.c_str());
      return kExitUsage;
    }
    return RunProgram({file, optimize, timeout, {*traceLines, stats}});
  }
  if (debug->parsed()) return DebugFile({file, optimize, input});
  if (list->parsed()) return ListAssembly(source, optimize);
  if (dis->parsed()) return DisassembleFile(file);
  return kExitUsage;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "orbel: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "orbel: unexpected failure\n");
  }
  return 70;
}
