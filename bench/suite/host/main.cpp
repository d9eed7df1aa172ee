// orbel_suite_host: the benchmark suite's host of liborbelrt and liborbelc.
//
//   run FILE [-O] [-p N]... [--engine NAME] [--budget N]  compile, run once, print the result and time
//                                (ports 5 and 6 read standard input, as the tool's)
//   count FILE [-O] [-p N]...    replay on the counting interpreter
//   scale FILE -n K [-O] [-p N]... the same image on K instances at once
//   compile FILE                 time load, emit, optimize, emit
//
// Every command prints one line of key=value pairs for bench/suite/run.py.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "compile_source.h"
#include "compile_stages.h"
#include "instruction_counter.h"
#include "run_instances.h"

namespace {

// The parser fills one of these per subcommand for run, count and scale. The defaults stand for
// whatever the command line leaves out, so instances stays 1 unless scale sets it.
struct ProgramOptions {
  std::string file;
  bool optimize = false;
  std::vector<uint32_t> parameters;
  int instances = 1;
  double timeout = 600;
  std::string engine;  // empty: the runtime's default
  uint64_t budget = 0;
};

// Ties each option to a member of `options` by reference, so that object must outlive the parse. A
// FILE that does not exist is refused during the parse, before anything is compiled.
void AddProgramOptions(CLI::App *command, ProgramOptions &options) {
  command->add_option("file", options.file, "Orbel source file")->required()->check(CLI::ExistingFile);
  command->add_flag("-O,--optimize", options.optimize, "run the optimizer before emitting");
  command->add_option("-p,--parameter", options.parameters, "value handed out by port 4, in order");
  command->add_option("--timeout", options.timeout, "seconds before the run is paused and abandoned");
  command->add_option("--engine", options.engine, "engine to run on (reference, threaded, jit; default: the best)");
  command->add_option("--budget", options.budget, "instruction budget set before the run (0: none)");
}

// Prints the compiler's message itself on failure, so callers only have to return their exit
// status.
bool Compile(const ProgramOptions &options, suite::CompiledImage &image) {
  image = suite::CompileSourceFile(options.file, options.optimize);
  if (!image.ok) std::fprintf(stderr, "%s: %s\n", options.file.c_str(), image.error.c_str());
  return image.ok;
}

// Serves both run and scale. The exit status tells failures apart: 2 for a failed compile, 3 for
// the time limit, 4 for a missing or differing result, 5 for a refused engine. Standard output
// gets its line only on success.
int Run(const ProgramOptions &options) {
  suite::CompiledImage image;
  if (!Compile(options, image)) return 2;
  const suite::RunOutcome outcome =
      suite::RunOnInstances(image.bytes, options.parameters, options.instances, options.timeout, options.engine,
                              options.budget);
  // Must come before the finished test: a refused engine leaves finished false as well and would
  // be reported as a time limit.
  if (outcome.engineRefused) {
    std::fprintf(stderr, "%s: the runtime has no engine %s\n", options.file.c_str(), options.engine.c_str());
    return 5;
  }
  if (!outcome.finished) {
    std::fprintf(stderr, "%s: did not finish within %g s\n", options.file.c_str(), options.timeout);
    return 3;
  }
  // RunOnInstances returns at least one outcome, so front() is valid here. An instance that
  // delivered nothing keeps result 0, so results 5, 5 and none clear both flags, and the message
  // then names the missing result.
  bool allDelivered = true, allAgree = true;
  for (const suite::InstanceOutcome &instance : outcome.instances) {
    allDelivered = allDelivered && instance.delivered;
    allAgree = allAgree && instance.result == outcome.instances.front().result;
  }
  if (!allDelivered || !allAgree) {
    std::fprintf(stderr, "%s: %s\n", options.file.c_str(),
                 allDelivered ? "instances disagree on the result" : "no result on port 0");
    return 4;
  }
  // seconds covers the first instance alone, while wall runs until the last result of all
  // instances, so under scale the two can differ widely.
  const suite::InstanceOutcome &first = outcome.instances.front();
  std::printf("result=%u seconds=%.9f wall=%.9f cpu=%.6f instances=%zu\n", first.result, first.seconds,
              outcome.wallSeconds, outcome.cpuSeconds, outcome.instances.size());
  return 0;
}

int Count(const ProgramOptions &options) {
  suite::CompiledImage image;
  if (!Compile(options, image)) return 2;
  // The limit is 1,099,511,627,776 instructions; the operand is widened first because shifting a
  // 32-bit int by 40 is undefined.
  const suite::CountOutcome outcome = suite::CountInstructions(image.bytes, options.parameters, uint64_t(1) << 40);
  if (!outcome.ok || !outcome.delivered) {
    std::fprintf(stderr, "%s: %s\n", options.file.c_str(), outcome.ok ? "no result on port 0" : outcome.error.c_str());
    return 4;
  }
  std::printf("result=%u instructions=%llu image_bytes=%zu\n", outcome.result,
              static_cast<unsigned long long>(outcome.instructions), image.bytes.size());
  return 0;
}

int CompileStages(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. The whole file is
  // in memory before TimeCompileStages is called, so reading it is not part of the timings.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const suite::StageTimes times = suite::TimeCompileStages(text);
  if (!times.ok) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), times.error.c_str());
    return 2;
  }
  // The casts match %llu on platforms where uint64_t is unsigned long.
  std::printf("lines=%llu load=%.9f emit=%.9f zlib9=%.9f optimize=%.9f emit_optimized=%.9f stream_bytes=%llu "
              "image_bytes=%d optimized_image_bytes=%d\n",
              static_cast<unsigned long long>(times.lines), times.loadSeconds, times.emitSeconds, times.zlibSeconds,
              times.optimizeSeconds, times.emitOptimizedSeconds, static_cast<unsigned long long>(times.streamBytes),
              times.imageBytes, times.optimizedImageBytes);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"Host of the Orbel benchmark suite"};
  app.require_subcommand(1);
  ProgramOptions runOptions, countOptions, scaleOptions;
  std::string compileFile;

  CLI::App *run = app.add_subcommand("run", "compile and run a program once");
  AddProgramOptions(run, runOptions);
  CLI::App *count = app.add_subcommand("count", "count the instructions a program executes");
  AddProgramOptions(count, countOptions);
  CLI::App *scale = app.add_subcommand("scale", "run a program on several instances at once");
  AddProgramOptions(scale, scaleOptions);
  // Only scale has -n; run therefore stays at one instance, the case in which RunOnInstances binds
  // the standard input ports.
  scale->add_option("-n,--instances", scaleOptions.instances, "instances started at once")
      ->required()
      ->check(CLI::Range(1, 4096));
  CLI::App *compile = app.add_subcommand("compile", "time the compiler's stages on a source");
  compile->add_option("file", compileFile, "source file")->required()->check(CLI::ExistingFile);

  // On a parse error or a help request this macro returns from main, so the dispatch below sees
  // only a complete command line.
  CLI11_PARSE(app, argc, argv);
  if (*run) return Run(runOptions);
  if (*count) return Count(countOptions);
  if (*scale) return Run(scaleOptions);
  // Exactly one subcommand is required, so with the other three ruled out this is compile.
  return CompileStages(compileFile);
}
