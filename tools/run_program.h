// `orbel run`: obtaining an image (compiled from a source or read from an
// image file) and running it on a VirtualCpu with the console ports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compile_source.h"
#include "debug_profile.h"
#include "perf_map.h"
#include "trace_run.h"

namespace orbeltool {

struct RunCommandOptions {
  std::string path;                // "-": standard input
  CompileOptions compile;          // for a source
  double timeoutSeconds = 0;       // 0: no limit
  std::string inputPath;           // console input (ports 4 to 6); "": standard input, unless
                                   // the program itself came from there (then an empty input)
  ObserveOptions observe;          // --trace, --stats
  std::string engine;              // --engine: the runtime's engine to run on; "": its default
  ProfileOptions profile;          // --profile, --profile-format
  PerfMapOptions perfMap;          // --perf-map
  uint64_t memoryLimit = 0;        // --memory-limit: bytes the program may hold; 0: no limit
  uint64_t snapshotAt = 0;         // --snapshot-at N FILE: stop after N instructions (0: run to the end)
  std::string snapshotPath;        //   and write the snapshot to FILE
  std::string resumePath;          // resume: the snapshot the run continues from; "": start afresh
  bool strict = false;             // --strict: a ret on an empty call stack stops the run
};

// --memory-limit's SIZE: a number of bytes, or of KiB, MiB or GiB with the
// suffix K, M or G (either case); nothing for anything else or beyond 2^64.
std::optional<uint64_t> ParseByteSize(const std::string &text);

// The engines a run can name with --engine, when the runtime has them.
inline constexpr const char *kEngineNames[] = {"reference", "threaded", "jit"};

// Whether FILE is run as an image: ".obx" always is; ".orb" never is; any
// other name is an image when its bytes are not source text (a byte a
// source cannot hold; the validator then says what is wrong with it) or
// pass the image validator.
bool IsImagePath(const std::string &path, const std::vector<uint8_t> &bytes);

// Runs the program; returns the exit status (and prints any message itself).
int RunProgram(const RunCommandOptions &options);

}  // namespace orbeltool
