// Exit statuses of the orbel tool (docs/cli.md lists them for users).
#pragma once

namespace orbeltool {

// A program's own `exit N` gives N modulo 256, which may be any of these:
// the tool's own failures always come with a message on standard error.
enum ExitStatus : int {
  kExitOk = 0,               // the command did its work; for run: the program ended
  kExitCompileError = 1,     // the source did not compile (diagnostic on standard error)
  kExitUsage = 2,            // bad command line
  kExitFileError = 3,        // a file could not be read or written
  kExitMalformedImage = 4,   // an image file failed validation
  kExitRuntimeError = 5,     // the runtime could not create a VirtualCpu
  kExitProgramStopped = 6,   // run: the runtime stopped the program (a stack was full)
  kExitTrap = 7,             // run: a port handler trapped (none of the console ports does)
  kExitMemoryLimit = 8,      // run: --memory-limit reached by a push or call, or the register file
  kExitSnapshotWritten = 9,  // run --snapshot-at: stopped after N instructions, the snapshot written
  kExitSnapshotRefused = 10, // resume: the snapshot is damaged, of another program, or beyond the limit
  kExitEmptyRet = 11,        // run --strict: a ret found the call stack empty
  kExitTimeout = 124,        // run: the time limit was reached; the run was paused and freed
  kExitInterrupted = 130,    // run: interrupted (Ctrl-C); the run was paused and freed
  kExitOutputClosed = 141,   // run: standard output was closed (as a broken pipe ends a tool)
  kExitInternal = 70,        // an unexpected failure inside the tool
};

}  // namespace orbeltool
