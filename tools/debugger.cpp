#include "debugger.h"

#include <editline/readline.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "debug_program.h"
#include "debugger_session.h"
#include "exit_status.h"
#include "file_io.h"
#include "line_map_file.h"

namespace orbeltool {

namespace {

std::string Banner(const DebugProgram &program, bool fromSource) {
  std::string text = "program " + program.path + ": " + std::to_string(program.instructions.size()) +
                     (program.instructions.size() == 1 ? " instruction" : " instructions") + ", ";
  if (fromSource) text += "source lines from the compiler";
  else if (program.info.HasLines()) text += "source lines from " + LineMapPath(program.path);
  else text += "no line map (addresses only)";
  return text + "\n";
}

}  // namespace

int DebugFile(const DebugOptions &options) {
  // Standard input carries the commands: neither the program nor its
  // console input can come from there.
  if (IsStandardInput(options.path) || IsStandardInput(options.inputPath)) {
    std::fprintf(stderr, "orbel: debug reads its commands from standard input; %s needs a file\n",
                 IsStandardInput(options.path) ? "FILE" : "--input");
    return kExitUsage;
  }
  DebugProgram program;
  int status = LoadDebugProgram(options.path, options.compile, &program);
  if (status != kExitOk) return status;
  SessionOptions sessionOptions;
  sessionOptions.inputPath = options.inputPath;
  sessionOptions.engine = options.engine;
  DebugSession session(program, sessionOptions);
  if (!session.Failure().empty()) {
    std::fprintf(stderr, "orbel: %s\n", session.Failure().c_str());
    if (session.Failure().rfind("the runtime has no engine", 0) == 0) return kExitUsage;
    return session.Failure().rfind("cannot read", 0) == 0 ? kExitFileError : kExitRuntimeError;
  }
  // At a terminal the prompt comes before the typed command, which libedit
  // reads with line editing and history; from a file or a pipe each command
  // is read plainly and echoed after the prompt, so that the output reads
  // as the session would have looked.
  const bool terminal = isatty(STDIN_FILENO) == 1;
  // Ctrl-C at the prompt does nothing: libedit leaves SIGINT to the
  // session's handler, under which the read goes on.
  rl_catch_signals = 0;
  session.Print(Banner(program, program.fromSource));
  std::string line;
  for (;;) {
    if (terminal) {
      session.Print("");  // the program's output so far comes before the prompt
      char *typed = readline("(orbel) ");
      if (typed == nullptr) {
        session.Print("\n");
        break;
      }
      line = typed;
      std::free(typed);
      // The history keeps each command once in a row; the empty line that
      // repeats one is not kept.
      HIST_ENTRY *last = history_length > 0 ? history_get(history_base + history_length - 1) : nullptr;
      if (!line.empty() && (last == nullptr || last->line == nullptr || line != last->line)) add_history(line.c_str());
    } else if (!std::getline(std::cin, line)) {
      break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!session.Execute(line, !terminal)) break;
  }
  return kExitOk;
}

}  // namespace orbeltool
