// Exit statuses of the orbel tool (docs/cli.md lists them for users).
#pragma once

namespace orbeltool {

enum ExitStatus : int {
  kExitOk = 0,               // the command did its work; for run: the program ended
  kExitCompileError = 1,     // the source did not compile (diagnostic on standard error)
  kExitUsage = 2,            // bad command line
  kExitFileError = 3,        // a file could not be read or written
  kExitMalformedImage = 4,   // an image file failed validation
  kExitRuntimeError = 5,     // the runtime could not create a VirtualCpu
  kExitTimeout = 124,        // run: the time limit was reached; the run was paused and freed
  kExitInterrupted = 130,    // run: interrupted (Ctrl-C); the run was paused and freed
  kExitOutputClosed = 141,   // run: standard output was closed (as a broken pipe ends a tool)
};

}  // namespace orbeltool
