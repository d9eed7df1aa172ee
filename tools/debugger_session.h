// One `orbel debug` session: a VirtualCpu running the program with the
// console ports, the user's breakpoints, watchpoints and displays, and the
// commands that drive and inspect it. docs/debugging.md describes the
// commands and the transcript they print. The debug adapter drives the same
// session through its public calls.
#pragma once

#include <orbel/orbelrt_ext.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "debug_expression.h"
#include "debug_program.h"

namespace orbeltool {

class Console;

struct SessionOptions {
  std::string inputPath;          // the program's console input ("" for none: end of input)
  std::string engine;             // "" for the runtime's default
  uint64_t memoryLimit = 0;       // bytes the program may hold (ORBEL_setmemorylimit); 0: no limit
  int outputFd = 1;               // where the program's console output goes
  // Where the session's own text goes (standard output when empty).
  std::function<void(const std::string &)> print;
};

// How the last command that moved the program left it.
struct StopRecord {
  enum class Reason { None, Entry, Breakpoint, Step, Pause, Watch, Exited, RuntimeStop, End };
  Reason reason = Reason::None;
  uint32_t pc = 0;
  uint32_t exitValue = 0;
  int runtimeStatus = 0;         // RuntimeStop: the status `run` ends with (a full stack 6, ...)
  std::vector<int> breakpoints;  // the breakpoints that stopped it
  std::string description;       // "call stack full", "memory limit reached", "watchpoint 2: u[x]", ...
};

// One frame of the call stack: frame 0 is where the program stopped, the
// others are return addresses.
struct StackFrame {
  std::string procedure;  // "sum", or "" at the top level
  uint32_t address = 0;   // frame 0: the pc; else the return address
};

class DebugSession {
 public:
  DebugSession(const DebugProgram &program, SessionOptions options);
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
  void StepInstruction(const std::string &arguments);
  void NextInstruction(const std::string &arguments);
  void Finish(const std::string &arguments);
  void Until(const std::string &arguments);
  void Advance(const std::string &arguments);
  void Break(const std::string &arguments);
  void TemporaryBreak(const std::string &arguments);
  void Condition(const std::string &arguments);
  void Enable(const std::string &arguments);
  void Disable(const std::string &arguments);
  void Delete(const std::string &arguments);
  void Watch(const std::string &arguments);
  void Display(const std::string &arguments);
  void Undisplay(const std::string &arguments);
  void PrintValue(const std::string &arguments);
  void Examine(const std::string &arguments);
  void SetVariable(const std::string &arguments);
  void Registers(const std::string &arguments);
  void Stack(const std::string &arguments);
  void Backtrace(const std::string &arguments);
  void Frame(const std::string &arguments);
  void Up(const std::string &arguments);
  void Down(const std::string &arguments);
  void List(const std::string &arguments);
  void Disassemble(const std::string &arguments);
  void Info(const std::string &arguments);
  void Help(const std::string &arguments);
  void Quit(const std::string &arguments);

  // For the debug adapter.
  bool Stopped() const { return phase_ == Phase::Stopped; }
  bool Ended() const { return phase_ == Phase::Ended; }
  const StopRecord &LastStop() const { return lastStop_; }
  // How many times a command has moved the program (each report of a stop).
  uint64_t MoveCount() const { return moves_; }
  // The innermost `limit` frames (a deep recursion has millions).
  std::vector<StackFrame> Frames(uint32_t limit = 1000);
  // Sets a breakpoint at an address (no message); its number, or the reason
  // it could not be set.
  std::optional<int> AddBreakpoint(uint32_t address, const std::string &condition, std::string *error);
  void RemoveAllBreakpoints();
  // Deletes a breakpoint by number; false when there is none.
  bool RemoveBreakpoint(int number);
  // Makes the not yet started program stopped before its first instruction.
  void StopAtEntry();
  // The address a location (LINE, FILE:LINE, LABEL, PROCEDURE, *ADDRESS)
  // names, or nullopt with *error set.
  std::optional<uint32_t> ResolveLocation(const std::string &text, std::string *note, std::string *error);
  ExpressionResult Evaluate(const std::string &expression);
  // `TARGET = EXPRESSION` into a register; "" when done, else why not.
  std::string Assign(const std::string &assignment);
  // A value as print shows it: "5", "u 5  i 5", "{1, 2, 3}".
  std::string ValueString(const ExpressionValue &value, char format = 0);
  // Stops a run in progress at the next chance (as Ctrl-C does).
  static void RequestInterrupt();
  ORBEL_cpu *Cpu() { return cpu_; }
  // The letters a register's variable is used with ("" unknown).
  std::string LettersOf(uint32_t registerNumber) const;

 private:
  struct Breakpoint {
    int number = 0;
    uint32_t address = 0;
    uint64_t hits = 0;
    bool enabled = true;
    bool temporary = false;
    std::string condition;  // "" for none
  };
  struct Watchpoint {
    int number;
    std::string expression;
    std::string value;  // as last seen
    uint64_t hits = 0;
  };
  struct DisplayItem {
    int number;
    std::string expression;
  };
  enum class Phase { NotStarted, Stopped, Ended };
  // How a move ended: `plain` when it stopped where it meant to, with no
  // breakpoint or watchpoint there and the program still running.
  struct Move {
    ORBEL_runinfo info{};
    bool plain = false;
    std::vector<int> breakpoints;  // the user's breakpoints that stopped it
    std::string watchText;         // a watchpoint's change, when one stopped it
  };
  // A place a run may stop at: an address, at one call depth or any.
  struct Target {
    uint32_t address;
    std::optional<uint32_t> depth;
  };

  bool OpenConsole();
  bool RequireStopped();
  // The address of a command's location, or nullopt after printing
  // "COMMAND: why".
  std::optional<uint32_t> LocationOf(const char *command, const std::string &location);
  uint32_t Pc();
  uint32_t CallDepth();
  ORBEL_runinfo Resume();
  // Runs until one of the targets, a breakpoint whose condition holds, a
  // watchpoint's change, or anything else stops it.
  Move RunToTargets(const std::vector<Target> &targets);
  Move StepOnce();
  Move NextOnce();
  Move StepLine(bool over);
  // Moves `count` times, stopping early at a breakpoint or the end, and
  // reports where the last move ended.
  void Repeat(const std::string &name, const std::string &arguments, const std::function<Move()> &move);
  void Report(const Move &move);
  void ShowStop(const std::string &what, uint32_t pc);
  void ShowDisplays();
  // The enabled user breakpoints at an address whose conditions hold (hits
  // counted, temporary ones deleted).
  std::vector<int> TriggeredBreakpoints(uint32_t address, std::string *conditionError);
  bool EnabledBreakpointAt(uint32_t address) const;
  void SyncBreakpoint(uint32_t address);
  std::string ChangedWatchpoint();
  std::string BreakpointNumbers(const std::vector<int> &numbers) const;
  void SetBreakpoint(const std::string &arguments, bool temporary);
  void ChangeBreakpoints(const std::string &arguments, const std::string &verb,
                         const std::function<void(Breakpoint &)> &change);
  void InfoBreakpoints();
  void InfoLine(const std::string &arguments);
  void InfoDisplay();
  void ListLines(int first, int last, int marked);
  void ListInstructions(size_t first, size_t last, uint32_t marked);
  std::string RegisterName(uint32_t number) const;
  std::string RegisterValue(uint32_t number, uint32_t bits) const;
  std::string ProcedureName(uint32_t entry) const;
  // One past the last instruction of the procedure that starts at `entry`.
  uint32_t ProcedureEnd(uint32_t entry) const;
  ExpressionScope Scope();

  const DebugProgram &program_;
  SessionOptions options_;
  std::string failure_;
  ORBEL_cpu *cpu_ = nullptr;
  std::unique_ptr<Console> console_;
  int inputFd_ = -1;
  Phase phase_ = Phase::NotStarted;
  std::vector<Breakpoint> breakpoints_;
  std::vector<Watchpoint> watchpoints_;
  std::vector<DisplayItem> displays_;
  int nextBreakpoint_ = 1;
  int nextDisplay_ = 1;
  bool quit_ = false;
  std::string lastCommand_;      // repeated by an empty line
  int listNext_ = 0;             // where a plain `list` goes on (0: around the pc)
  StopRecord lastStop_;
  uint64_t moves_ = 0;
  uint32_t selectedFrame_ = 0;   // frame, up, down: 0 after every stop
  void SelectFrame(int64_t frame);
};

}  // namespace orbeltool
