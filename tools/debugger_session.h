// One `orbel debug` session: a VirtualCpu running the program with the
// console ports, the user's breakpoints, and the commands that drive and
// inspect it. docs/cli.md ("Debugging") describes the commands and the
// transcript they print.
#pragma once

#include <orbel/orbelrt_ext.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "debug_program.h"

namespace orbeltool {

class Console;

class DebugSession {
 public:
  // `inputPath`: the program's console input ("" for none: end of input).
  DebugSession(const DebugProgram &program, std::string inputPath);
  ~DebugSession();
  DebugSession(const DebugSession &) = delete;
  DebugSession &operator=(const DebugSession &) = delete;

  // "" when the session is ready, else why not.
  const std::string &Failure() const { return failure_; }
  // Runs one command line, first printing it after the prompt when `echo`;
  // false once the session should end.
  bool Execute(const std::string &line, bool echo = false);
  // Prints text on standard output after the program's output so far.
  void Print(const std::string &text);

  // The commands; `arguments` is the text after the command name.
  void Run(const std::string &arguments);
  void Continue(const std::string &arguments);
  void Step(const std::string &arguments);
  void Next(const std::string &arguments);
  void Finish(const std::string &arguments);
  void Break(const std::string &arguments);
  void Delete(const std::string &arguments);
  void PrintValue(const std::string &arguments);
  void Registers(const std::string &arguments);
  void Stack(const std::string &arguments);
  void List(const std::string &arguments);
  void Info(const std::string &arguments);
  void Help(const std::string &arguments);
  void Quit(const std::string &arguments);

 private:
  struct Breakpoint {
    int number;
    uint32_t address;
    uint64_t hits = 0;
  };
  enum class Phase { NotStarted, Stopped, Ended };
  // How one step or next ended: `plain` when it stopped where it meant to,
  // with no breakpoint there and the program still running; `stepped` when
  // it executed a single instruction (it reached a breakpoint, if any, by
  // stepping onto it, not by running into it).
  struct Move {
    ORBEL_runinfo info;
    bool plain;
    bool stepped;
  };

  bool OpenConsole();
  bool RequireStopped();
  uint32_t Pc();
  uint32_t CallDepth();
  // Starts or resumes the run and waits for it to end or stop.
  ORBEL_runinfo Resume();
  // Runs until the instruction at `address` is reached with the call stack
  // `depth` deep (a temporary breakpoint), or until anything else stops it.
  Move RunTo(uint32_t address, uint32_t depth);
  Move StepOnce();
  Move NextOnce();
  // Moves `count` times (step or next), stopping early at a breakpoint or
  // the end, and reports where the last move ended.
  void Repeat(uint32_t count, Move (DebugSession::*move)());
  // Reports how a run or step ended and updates the phase.
  void Report(const ORBEL_runinfo &info);
  void ShowStop(const std::string &what, uint32_t pc);
  bool UserBreakpointAt(uint32_t address) const;
  std::string CountBreakpointHit(uint32_t address);
  void ListLines(int first, int last, int marked);
  void ListInstructions(size_t first, size_t last, uint32_t marked);
  std::string RegisterName(uint32_t number) const;

  const DebugProgram &program_;
  std::string inputPath_;
  std::string failure_;
  ORBEL_cpu *cpu_ = nullptr;
  std::unique_ptr<Console> console_;
  int inputFd_ = -1;
  Phase phase_ = Phase::NotStarted;
  std::vector<Breakpoint> breakpoints_;
  int nextBreakpoint_ = 1;
  bool quit_ = false;
  std::string lastCommand_;      // repeated by an empty line
  int listNext_ = 0;             // where a plain `list` goes on (0: around the pc)
};

}  // namespace orbeltool
