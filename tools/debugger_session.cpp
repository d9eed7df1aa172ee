/*
 * Runs the debugger's commands against one virtual cpu and prints what they find. Execute resolves
 * a line through the command table and calls the member it names; commands that move the program
 * end in Report, which turns the runtime's reason for stopping into a message and the next phase_.
 * Step, Next and Finish are built from two moves, a single step and a run to an address at a given
 * call depth, while Run and Continue go through Resume directly. The user's breakpoints are kept
 * here beside the runtime's own, because several numbered ones may share an address. Console and
 * debugger both write to standard output, so Print flushes the console first to keep the order.
 */
#include "debugger_session.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "console_ports.h"
#include "debugger_commands.h"
#include "value_text.h"

namespace orbeltool {

namespace {

// Ctrl-C while the program runs pauses it; at the prompt it is ignored.
volatile sig_atomic_t interruptRequested = 0;

// Setting a flag is about all a signal handler may do; Resume and Repeat look at it and do the
// pausing.
extern "C" void OnInterrupt(int) { interruptRequested = 1; }

void InstallInterruptHandler() {
  struct sigaction action{};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESTART;  // a read of the next command goes on
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  // With SIGPIPE ignored, writing to a closed pipe returns an error instead of killing the
  // process.
  signal(SIGPIPE, SIG_IGN);
}

// Registers shown by `regs` at most; `print u[rN]` reaches the others.
constexpr uint32_t kMaxRegistersShown = 256;
// Stack entries shown by `stack` at most, from the top.
constexpr uint32_t kMaxStackShown = 10;
// Lines `list` shows.
constexpr int kListLines = 10;

std::string Plural(uint64_t n, const std::string &noun) {
  // A noun ending in s takes es, so 2 return addresses comes out right; 0 takes the plural as
  // well.
  return std::to_string(n) + " " + noun + (n == 1 ? "" : noun.ends_with("s") ? "es" : "s");
}

}  // namespace

// The command table: names, aliases, the help line, and the member that runs
// each. An empty line repeats the last command when it is one that moves on
// (step, next, continue, list).
struct DebugCommand {
  CommandName name;
  const char *usage;
  const char *help;
  void (DebugSession::*run)(const std::string &);
  bool repeats;
};

namespace {

// CommandNames copies the names in this order, so an index from ResolveCommand is also an index
// into this table. Where a prefix fits several names, an alias decides: c, s and l work because
// exact aliases win.
const DebugCommand kCommands[] = {
    {{"break", "b"}, "break LINE | *ADDRESS", "stop before the first instruction of a line (or at an address)",
     &DebugSession::Break, false},
    {{"delete", "d"}, "delete [N]", "delete breakpoint N (all without N)", &DebugSession::Delete, false},
    {{"run", "r"}, "run", "run the program from its start", &DebugSession::Run, false},
    {{"continue", "c"}, "continue", "go on until a breakpoint or the end", &DebugSession::Continue, true},
    {{"step", "s"}, "step [N]", "execute one instruction (N instructions)", &DebugSession::Step, true},
    {{"next", "n"}, "next [N]", "as step, but a call runs until it returns", &DebugSession::Next, true},
    {{"finish", nullptr}, "finish", "run until the current procedure returns", &DebugSession::Finish, false},
    {{"print", "p"}, "print u[NAME] | i[NAME] | f[NAME] | NAME", "show a variable (rN: register N)",
     &DebugSession::PrintValue, false},
    {{"regs", nullptr}, "regs", "show pc, the compared value and the registers", &DebugSession::Registers, false},
    {{"stack", nullptr}, "stack", "show the call stack and the data stack", &DebugSession::Stack, false},
    {{"list", "l"}, "list [LINE]", "show the source around the pc (or a line)", &DebugSession::List, true},
    {{"info", "i"}, "info breakpoints | registers", "list the breakpoints, or as regs", &DebugSession::Info, false},
    {{"help", "h"}, "help", "show this list", &DebugSession::Help, false},
    {{"quit", "q"}, "quit", "end the session", &DebugSession::Quit, false},
};

std::vector<CommandName> CommandNames() {
  std::vector<CommandName> names;
  for (const DebugCommand &command : kCommands) names.push_back(command.name);
  return names;
}

}  // namespace

DebugSession::DebugSession(const DebugProgram &program, std::string inputPath)
    : program_(program), inputPath_(std::move(inputPath)) {
  InstallInterruptHandler();
  // The worker starts with SIGINT blocked, so Ctrl-C reaches this thread.
  sigset_t interrupt, previous;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  // A new thread inherits the signal mask of its creator, so SIGINT has to be blocked before
  // ORBEL_new and the old mask put back after it, also when creation fails.
  pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
  cpu_ = ORBEL_new();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (cpu_ == nullptr) {
    failure_ = "the runtime could not create a VirtualCpu";
    return;
  }
  // A failure leaves its text in failure_ and the object half set up; DebugFile reads Failure()
  // before it executes any command. The image goes in last, once the console and its port handlers
  // are in place.
  if (!OpenConsole()) return;
  for (const ConsolePort &entry : kConsolePorts) ORBEL_addioporthandler(cpu_, entry.port, ConsolePortHandler);
  if (ORBEL_trysetcode(cpu_, program_.image.data(), static_cast<int32_t>(program_.image.size())) == 0)
    failure_ = "the runtime refused the image";
}

DebugSession::~DebugSession() {
  if (cpu_ != nullptr) {
    // Teardown runs from the program outwards: the console is cancelled and the cpu paused before
    // the cpu is freed. The console is flushed after that, and its input descriptor is closed last
    // because the console was built on it.
    if (console_) console_->Cancel();
    ORBEL_pause(cpu_);
    ORBEL_free(cpu_);
    BindConsole(cpu_, nullptr);
  }
  if (console_) console_->Flush();
  if (inputFd_ >= 0) close(inputFd_);
}

bool DebugSession::OpenConsole() {
  // This serves both the constructor and a repeated run, so it first takes down what an earlier
  // call left. Pending output is written while the console still exists, and the descriptor closes
  // after the console that uses it is gone.
  if (console_) console_->Flush();
  BindConsole(cpu_, nullptr);  // no handler may reach the console that goes
  console_.reset();
  if (inputFd_ >= 0) close(inputFd_);
  inputFd_ = -1;
  // Without an input file the program reads end of input at once; standard input is not an option,
  // as it carries the debugger's commands.
  const std::string path = inputPath_.empty() ? "/dev/null" : inputPath_;
  inputFd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info{};
  if (inputFd_ >= 0 && fstat(inputFd_, &info) == 0 && S_ISDIR(info.st_mode)) {
    // The descriptor is closed before errno is set, since close may change errno and the message
    // below is made from it.
    close(inputFd_);
    inputFd_ = -1;
    errno = EISDIR;  // a folder opens, but reads as nothing
  }
  if (inputFd_ < 0) {
    // DebugFile recognises a file error by the words this message starts with and picks the exit
    // status from them, so a change of wording here has to be made there too.
    failure_ = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  console_ = std::make_unique<Console>(inputFd_, STDOUT_FILENO);
  BindConsole(cpu_, console_.get());
  return true;
}

void DebugSession::Print(const std::string &text) {
  // The console writes to the same descriptor as stdout. Its output is flushed before the message,
  // and the message is flushed at once, so that what the program prints next cannot overtake it.
  if (console_) console_->Flush();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

bool DebugSession::Execute(const std::string &line, bool echo) {
  // A Ctrl-C at the prompt means nothing; one from now on (as soon as the
  // command shows) pauses the run this command starts.
  interruptRequested = 0;
  if (echo) Print("(orbel) " + line + "\n");
  CommandLine command = SplitCommandLine(line);
  // An empty line runs lastCommand_ again. When nothing repeatable came before, it does nothing
  // and the session goes on.
  if (command.word.empty()) {
    if (lastCommand_.empty()) return !quit_;
    command = SplitCommandLine(lastCommand_);
  }
  if (command.word[0] == '#') return true;  // a comment in a command file
  static const std::vector<CommandName> names = CommandNames();
  std::string candidates;
  int index = ResolveCommand(command.word, names, &candidates);
  if (index == -1) {
    Print("unknown command '" + command.word + "' (try 'help')\n");
    return true;
  }
  if (index == -2) {
    Print("'" + command.word + "' is ambiguous: " + candidates + "\n");
    return true;
  }
  const DebugCommand &entry = kCommands[index];
  // The name is kept without its arguments, so an empty line after step 5 makes one step. An entry
  // that does not repeat clears it; comments and unknown words return earlier and leave it alone.
  lastCommand_ = entry.repeats ? std::string(entry.name.name) : "";
  // A later list carries on where the last one ended only while no other command comes between;
  // after one it centers on the current place again.
  if (entry.run != &DebugSession::List) listNext_ = 0;
  (this->*entry.run)(command.arguments);
  return !quit_;
}

// ---- Running ---------------------------------------------------------------

bool DebugSession::RequireStopped() {
  if (phase_ == Phase::Stopped) return true;
  Print(phase_ == Phase::NotStarted ? "the program is not running (use 'run')\n"
                                    : "the program has ended (use 'run' to start it again)\n");
  return false;
}

uint32_t DebugSession::Pc() {
  ORBEL_cpustate state{};
  ORBEL_getstate(cpu_, &state);
  return state.pc;
}

uint32_t DebugSession::CallDepth() {
  ORBEL_cpustate state{};
  ORBEL_getstate(cpu_, &state);
  return state.callDepth;
}

ORBEL_runinfo DebugSession::Resume() {
  ORBEL_runinfo info{};
  // ORBEL_resume is for a cpu that was paused in mid-run. After a breakpoint or a step ORBEL_start
  // carries on from the current pc, which is why Run has to call ORBEL_reset to begin again.
  ORBEL_getruninfo(cpu_, &info);
  if (info.state == ORBEL_STATE_PAUSED) ORBEL_resume(cpu_);
  else ORBEL_start(cpu_);
  bool paused = false;
  // The wait has a limit so that the loop can look at the Ctrl-C flag between waits. The local
  // paused makes sure the pause is asked for once, after which the loop keeps waiting for the cpu
  // to stop.
  while (ORBEL_wait(cpu_, 100) == 0) {
    if (interruptRequested && !paused) {
      paused = true;
      ORBEL_pause(cpu_);
    }
  }
  // The state is read again because the first reading was taken before the run and holds the
  // previous stop's reason.
  ORBEL_getruninfo(cpu_, &info);
  return info;
}

bool DebugSession::UserBreakpointAt(uint32_t address) const {
  return std::any_of(breakpoints_.begin(), breakpoints_.end(),
                     [&](const Breakpoint &b) { return b.address == address; });
}

// Each breakpoint at the address counts the hit, and their numbers are joined for the message:
// with 1 and 3 on the same instruction the result is "1, 3", whose comma makes Report write the
// plural.
std::string DebugSession::CountBreakpointHit(uint32_t address) {
  std::string numbers;
  for (Breakpoint &breakpoint : breakpoints_) {
    if (breakpoint.address != address) continue;
    ++breakpoint.hits;
    numbers += (numbers.empty() ? "" : ", ") + std::to_string(breakpoint.number);
  }
  return numbers;
}

void DebugSession::ShowStop(const std::string &what, uint32_t pc) {
  std::string text = what + " at " + program_.Location(pc) + "\n";
  // LineOf gives 0 when no line is known, and then the source line is left out. The instruction
  // line is left out too when none starts at the pc.
  int line = program_.info.LineOf(pc);
  std::optional<std::string> source = line > 0 ? program_.SourceLine(line) : std::nullopt;
  if (source) text += std::to_string(line) + "  " + *source + "\n";
  if (const orbelrt::DecodedInstruction *instruction = program_.At(pc))
    text += "=> " + std::to_string(pc) + "  " + InstructionText(*instruction) + "\n";
  Print(text);
}

// Sets phase_ for each way a run can end, and so decides which commands RequireStopped lets
// through next. A break out of the switch means the program ran to its end; the other cases
// return.
void DebugSession::Report(const ORBEL_runinfo &info) {
  switch (info.reason) {
    case ORBEL_END_BREAKPOINT: {
      phase_ = Phase::Stopped;
      std::string numbers = CountBreakpointHit(info.pc);
      ShowStop((numbers.find(',') == std::string::npos ? "breakpoint " : "breakpoints ") + numbers, info.pc);
      return;
    }
    case ORBEL_END_STEP:
    case ORBEL_END_BUDGET:
      // A step or budget stop past the last instruction is really the end of the program. With a
      // code length of 48, a step that leaves the pc at 48 reports the program as finished, not as
      // stopped.
      if (info.pc >= program_.codeLength) break;
      phase_ = Phase::Stopped;
      ShowStop("stopped", info.pc);
      return;
    case ORBEL_END_PAUSED:
      phase_ = Phase::Stopped;
      ShowStop("interrupted", info.pc);
      return;
    case ORBEL_END_EXIT:
      phase_ = Phase::Ended;
      Print("program exited with " + std::to_string(info.exitValue) + " at " + program_.Location(info.pc) + "\n");
      return;
    case ORBEL_END_CALL_STACK_FULL:
    case ORBEL_END_DATA_STACK_FULL:
      phase_ = Phase::Ended;
      Print(std::string("program stopped: ") +
            (info.reason == ORBEL_END_CALL_STACK_FULL ? "call" : "data") + " stack full at " +
            program_.Location(info.pc) + "\n");
      return;
    default:
      break;
  }
  phase_ = Phase::Ended;
  Print("program finished (end of the code, address " + std::to_string(program_.codeLength) + ")\n");
}

void DebugSession::Run(const std::string &) {
  // The first run uses the cpu and console as the constructor left them. A later one resets the
  // cpu, even if the program is stopped halfway. breakpoints_ is kept.
  if (phase_ != Phase::NotStarted) {
    ORBEL_reset(cpu_);
    // The program's input starts again from its beginning, as a new run
    // with the same redirection would.
    if (!OpenConsole()) {
      Print(failure_ + "\n");
      // The session goes on after this failure: the text is printed and dropped, and the next run
      // tries to open the input again.
      failure_.clear();
      phase_ = Phase::Ended;
      return;
    }
  }
  Print("starting program " + program_.path + "\n");
  // A run never stops at its own first instruction, but a breakpoint there
  // is meant to stop before anything runs.
  if (program_.codeLength > 0 && UserBreakpointAt(0)) {
    // Nothing has run yet, so this info is made up. Passing it through Report counts the hit and
    // sets phase_ to Stopped as a real stop would, and continue then starts the cpu from address
    // 0.
    Report({ORBEL_STATE_IDLE, ORBEL_END_BREAKPOINT, 0, 0, 0});
    return;
  }
  Report(Resume());
}

void DebugSession::Continue(const std::string &) {
  if (!RequireStopped()) return;
  Report(Resume());
}

namespace {

// The repeat count of step and next: 1 without one.
std::optional<uint32_t> RepeatCount(const std::string &arguments) {
  if (arguments.empty()) return 1;
  std::optional<uint32_t> count = ParseUnsigned(arguments);
  // Zero has to be refused: Repeat counts up from 1 and compares for equality, so it would not
  // meet 0 until the counter wrapped.
  if (!count || *count == 0) return std::nullopt;
  return count;
}

bool IsCall(const orbelrt::DecodedInstruction *instruction) {
  // A null instruction counts as no call, so NextOnce can pass on what At returned and falls back
  // to a single step.
  const char *mnemonic = instruction ? orbelrt::OpcodeMnemonic(instruction->opcode) : nullptr;
  return mnemonic != nullptr && std::strcmp(mnemonic, "call") == 0;
}

}  // namespace

DebugSession::Move DebugSession::StepOnce() {
  Move move{};
  move.stepped = true;
  ORBEL_step(cpu_);
  ORBEL_getruninfo(cpu_, &move.info);
  // plain tells Repeat that it may make another move: the step ended normally, inside the code,
  // and with no user breakpoint at the new pc.
  move.plain = move.info.reason == ORBEL_END_STEP && move.info.pc < program_.codeLength;
  if (move.plain && UserBreakpointAt(move.info.pc)) {
    move.plain = false;
    // The step itself reports ORBEL_END_STEP, so a breakpoint reached by stepping is noticed here
    // and given the reason that makes Report count it.
    move.info.reason = ORBEL_END_BREAKPOINT;
  }
  return move;
}

DebugSession::Move DebugSession::RunTo(uint32_t address, uint32_t depth) {
  // A breakpoint of the user's at the address is used as it is. Setting one only where there is
  // none means that the clearing below cannot remove the user's.
  const bool temporary = !UserBreakpointAt(address) && ORBEL_setbreakpoint(cpu_, address) == 1;
  Move move{};
  for (;;) {
    move.info = Resume();
    if (move.info.reason != ORBEL_END_BREAKPOINT || move.info.pc != address) break;
    // The address alone does not prove the return. If a procedure calls itself from depth 2, the
    // inner calls come back to the same address at depth 3 or more; those stops are passed over
    // until the depth is 2 again.
    if (CallDepth() == depth) break;
    if (UserBreakpointAt(address)) break;  // the user's breakpoint in a deeper call stops the run
  }
  // This stands after the loop so that an exit, a pause or another breakpoint on the way also
  // removes the temporary one.
  if (temporary) ORBEL_clearbreakpoint(cpu_, address);
  // With a user breakpoint at the address the reason stays a breakpoint's, so the hit is counted
  // and a counted next ends there.
  move.plain = move.info.reason == ORBEL_END_BREAKPOINT && move.info.pc == address && !UserBreakpointAt(address);
  // Reaching the place is a stop of its own, not a breakpoint's.
  if (move.plain) move.info.reason = ORBEL_END_STEP;
  return move;
}

DebugSession::Move DebugSession::NextOnce() {
  const uint32_t pc = Pc();
  const orbelrt::DecodedInstruction *instruction = program_.At(pc);
  if (!IsCall(instruction)) return StepOnce();
  // A call at address 20 with size 5 runs to 25. The depth is read before the call, which is what
  // it will be again once the procedure has returned.
  return RunTo(pc + instruction->size, CallDepth());
}

// Makes up to count moves but reports once, at the last move or at the first that is not plain, so
// step 1000 prints one stop. A breakpoint met while running over a call has stepped unset and is
// reported as a hit even on the last move.
void DebugSession::Repeat(uint32_t count, Move (DebugSession::*move)()) {
  for (uint32_t k = 1;; ++k) {
    Move result = (this->*move)();
    // The last move ends where it was sent: stepping onto a breakpoint there
    // is not a hit (and continue goes on from it).
    if (k == count && result.stepped && result.info.reason == ORBEL_END_BREAKPOINT)
      result.info.reason = ORBEL_END_STEP;
    if (k == count || !result.plain) {
      Report(result.info);
      return;
    }
    if (interruptRequested) {  // Ctrl-C during a long counted step
      // The last move ended as a plain step, so its reason is replaced to have Report say that the
      // program was interrupted.
      result.info.reason = ORBEL_END_PAUSED;
      Report(result.info);
      return;
    }
  }
}

void DebugSession::Step(const std::string &arguments) {
  if (!RequireStopped()) return;
  std::optional<uint32_t> count = RepeatCount(arguments);
  if (!count) Print("step: the count must be a positive number\n");
  else Repeat(*count, &DebugSession::StepOnce);
}

void DebugSession::Next(const std::string &arguments) {
  if (!RequireStopped()) return;
  std::optional<uint32_t> count = RepeatCount(arguments);
  if (!count) Print("next: the count must be a positive number\n");
  else Repeat(*count, &DebugSession::NextOnce);
}

void DebugSession::Finish(const std::string &) {
  if (!RequireStopped()) return;
  uint32_t returnAddress = 0;
  const uint32_t depth = CallDepth();
  // The top entry of the call stack is where the current procedure will return to. The depth test
  // comes first, since with no call there is no entry to read.
  if (depth == 0 || ORBEL_getstack(cpu_, ORBEL_STACK_CALL, 1, &returnAddress) != 1) {
    Print("finish: not inside a procedure (the call stack is empty)\n");
    return;
  }
  // From depth 3 this runs until the return address is reached at depth 2, so returns of deeper
  // recursive calls do not end it. A breakpoint met earlier does, and is reported as such.
  Report(RunTo(returnAddress, depth - 1).info);
}

// ---- Breakpoints ------------------------------------------------------------

void DebugSession::Break(const std::string &arguments) {
  std::optional<uint32_t> address;
  std::string note;
  if (arguments.empty()) {
    if (!RequireStopped()) return;
    // Without an argument the breakpoint goes where the program stands, which needs a stopped
    // program; the other forms work before the first run too.
    address = Pc();
  } else if (arguments[0] == '*' || !program_.info.HasLines()) {
    // Without a line map every number is an address.
    std::string text = arguments[0] == '*' ? arguments.substr(1) : arguments;
    address = ParseUnsigned(text);
    if (!address) {
      Print("break: '" + text + "' is not an address\n");
      return;
    }
    // The address has to be the start of an instruction: one in the middle of an instruction's
    // bytes is refused.
    if (program_.At(*address) == nullptr) {
      Print("break: no instruction starts at address " + text + "\n");
      return;
    }
  } else {
    // LINE or FILE:LINE
    std::string text = arguments;
    size_t colon = text.rfind(':');
    // Everything up to the last colon is dropped, so prog.orb:7 gives 7, also when the path has
    // colons of its own.
    if (colon != std::string::npos) text = text.substr(colon + 1);
    std::optional<uint32_t> line = ParseUnsigned(text);
    // The upper limit is the largest int, because the line is cast to int for the lookup; 0 is
    // refused as lines count from 1.
    if (!line || *line == 0 || *line > 0x7FFFFFFF) {
      Print("break: '" + arguments + "' is not a line number (*ADDRESS sets one at an address)\n");
      return;
    }
    int found = 0;
    address = program_.info.AddressOfLine(static_cast<int>(*line), &found);
    if (!address) {
      Print("break: no code at or after line " + std::to_string(*line) + "\n");
      return;
    }
    if (found != static_cast<int>(*line))
      note = "line " + std::to_string(*line) + " has no code; using line " + std::to_string(found) + "\n";
  }
  // The runtime is asked first, so breakpoints_ holds only addresses it accepted.
  if (ORBEL_setbreakpoint(cpu_, *address) == 0) {
    Print("break: the runtime refused a breakpoint at address " + std::to_string(*address) + "\n");
    return;
  }
  // The counter moves on with each breakpoint and is not set back by delete, so a number is not
  // used twice in a session.
  breakpoints_.push_back({nextBreakpoint_++, *address});
  Print(note + "breakpoint " + std::to_string(breakpoints_.back().number) + " set at " +
        program_.Location(*address) + "\n");
}

void DebugSession::Delete(const std::string &arguments) {
  if (arguments.empty()) {
    ORBEL_clearbreakpoints(cpu_);
    Print(breakpoints_.empty() ? "no breakpoints\n" : "deleted all breakpoints\n");
    breakpoints_.clear();
    return;
  }
  std::optional<uint32_t> number = ParseUnsigned(arguments);
  // Text that is no number matches nothing here and ends in the same message as an unknown number.
  auto found = std::find_if(breakpoints_.begin(), breakpoints_.end(),
                            [&](const Breakpoint &b) { return number && b.number == static_cast<int>(*number); });
  if (found == breakpoints_.end()) {
    Print("delete: no breakpoint " + arguments + "\n");
    return;
  }
  // The address is copied out because erase invalidates found.
  const uint32_t address = found->address;
  breakpoints_.erase(found);
  // The runtime's breakpoint goes only with the last of ours at that address; with 1 and 2 on the
  // same instruction, deleting 1 leaves the program stopping for 2.
  if (!UserBreakpointAt(address)) ORBEL_clearbreakpoint(cpu_, address);
  Print("deleted breakpoint " + arguments + "\n");
}

void DebugSession::Info(const std::string &arguments) {
  std::string candidates;
  static const CommandName kTopics[] = {{"breakpoints", "b"}, {"registers", "r"}};
  // The topics follow the rules for command names, so b, break and breakpoints all give index 0.
  // An empty argument gives -1 and leads to the hint.
  int topic = ResolveCommand(arguments, kTopics, &candidates);
  if (topic == 1) {
    Registers("");
    return;
  }
  if (topic != 0) {
    Print("info: say 'info breakpoints' or 'info registers'\n");
    return;
  }
  if (breakpoints_.empty()) {
    Print("no breakpoints\n");
    return;
  }
  std::string text;
  for (const Breakpoint &breakpoint : breakpoints_)
    text += "breakpoint " + std::to_string(breakpoint.number) + " at " + program_.Location(breakpoint.address) +
            ", hit " + Plural(breakpoint.hits, "time") + "\n";
  Print(text);
}

// ---- Inspection ---------------------------------------------------------------

std::string DebugSession::RegisterName(uint32_t number) const {
  std::string name = program_.info.NameOf(number);
  return "r" + std::to_string(number) + (name.empty() ? "" : " " + name);
}

void DebugSession::PrintValue(const std::string &arguments) {
  // u[NAME], i[NAME], f[NAME] or a bare NAME; rN names register N when no
  // variable has that name.
  std::string text = arguments, name = arguments;
  char type = 0;
  // For f[x] the type is f and the name the one character between the brackets. u[] passes the
  // test as well and leaves an empty name, which the next check answers.
  if (text.size() >= 3 && std::strchr("uif", text[0]) && text[1] == '[' && text.back() == ']') {
    type = text[0];
    name = text.substr(2, text.size() - 3);
  }
  if (name.empty()) {
    Print("print: say which variable: print u[NAME], i[NAME], f[NAME] or NAME\n");
    return;
  }
  std::optional<uint32_t> number = program_.info.RegisterOf(name);
  // The variable lookup came first, so a variable called r1 hides register 1 under that name. The
  // digit test keeps names such as rate from being read as registers.
  if (!number && name.size() > 1 && name[0] == 'r' && name[1] >= '0' && name[1] <= '9')
    number = ParseUnsigned(name.substr(1));
  if (!number) {
    Print("print: no variable '" + name + "'" +
          (program_.info.variables.empty() ? " (no variable names known: use rN for register N)" : "") + "\n");
    return;
  }
  uint32_t value = 0;
  if (ORBEL_getregisters(cpu_, *number, 1, &value) == 0) {
    Print("print: register " + std::to_string(*number) + " is beyond the register file\n");
    return;
  }
  // A typed request echoes the text as entered with one value; a bare name has no type, so
  // ValueColumns formats it.
  if (type != 0) Print(text + " = " + ValueText(type, value) + "\n");
  else Print(name + " = " + ValueColumns(value) + "\n");
}

void DebugSession::Registers(const std::string &) {
  ORBEL_cpustate state{};
  ORBEL_getstate(cpu_, &state);
  std::string text = "pc " + program_.Location(state.pc) + "\n";
  text += "compared value " + ValueColumns(state.compareValue) + "\n";
  // The count covers the declared registers and any variable beyond them: 4 declared and a
  // variable in register 9 give 10. It is then held to what the cpu has, so that the read below
  // stays within the register file.
  uint32_t count = program_.declaredRegisters;
  for (const VariableName &variable : program_.info.variables)
    count = std::max(count, variable.registerNumber + 1);
  count = std::min(count, state.registerCount);
  const uint32_t shown = std::min(count, kMaxRegistersShown);
  std::vector<uint32_t> values(shown);
  if (shown > 0) ORBEL_getregisters(cpu_, 0, shown, values.data());
  size_t width = 0;
  // The first pass finds the longest name and the second pads to it, so the values line up.
  for (uint32_t k = 0; k < shown; ++k) width = std::max(width, RegisterName(k).size());
  for (uint32_t k = 0; k < shown; ++k) {
    std::string name = RegisterName(k);
    name.resize(width, ' ');
    text += name + "  " + ValueColumns(values[k]) + "\n";
  }
  if (count > shown)
    text += "(" + std::to_string(count - shown) + " more registers; print u[rN] shows any)\n";
  Print(text);
}

void DebugSession::Stack(const std::string &) {
  ORBEL_cpustate state{};
  ORBEL_getstate(cpu_, &state);
  std::string text;
  for (int32_t which : {ORBEL_STACK_CALL, ORBEL_STACK_DATA}) {
    const bool call = which == ORBEL_STACK_CALL;
    const uint32_t depth = call ? state.callDepth : state.dataDepth;
    text += std::string(call ? "call stack" : "data stack") + ": " +
            (depth == 0 ? std::string("empty") : Plural(depth, call ? "return address" : "value") + ", top first") +
            "\n";
    // The buffer is as large as the part to be shown, and depth minus its size is the number left
    // out: a depth of 25 shows 10 and reports 15 more.
    std::vector<uint32_t> values(std::min(depth, kMaxStackShown));
    // The loop follows the returned count rather than the requested one, so entries the runtime
    // did not fill are not printed.
    int32_t got = values.empty() ? 0 : ORBEL_getstack(cpu_, which, static_cast<uint32_t>(values.size()), values.data());
    for (int32_t k = 0; k < got; ++k)
      text += "  #" + std::to_string(k) + "  " +
              (call ? "return to " + program_.Location(values[k]) : ValueColumns(values[k])) + "\n";
    if (depth > values.size()) text += "  (" + std::to_string(depth - values.size()) + " more)\n";
  }
  Print(text);
}

void DebugSession::ListLines(int first, int last, int marked) {
  // The last number is the widest, so the others are padded to it: in a list from 8 to 12, 8 and 9
  // get one blank in front.
  const size_t width = std::to_string(last).size();
  std::string text;
  for (int n = first; n <= last; ++n) {
    std::optional<std::string> line = program_.SourceLine(n);
    if (!line) break;
    std::string number = std::to_string(n);
    number.insert(0, width - number.size(), ' ');
    text += (n == marked ? "=> " : "   ") + number + (line->empty() ? "" : "  " + *line) + "\n";
  }
  Print(text);
}

void DebugSession::ListInstructions(size_t first, size_t last, uint32_t marked) {
  // Both indexes have to be valid and the list not empty, which List checks. Addresses ascend, so
  // the last one sets the width.
  const size_t width = std::to_string(program_.instructions[last].address).size();
  std::string text;
  for (size_t k = first; k <= last; ++k) {
    const orbelrt::DecodedInstruction &instruction = program_.instructions[k];
    std::string address = std::to_string(instruction.address);
    address.insert(0, width - address.size(), ' ');
    text += (instruction.address == marked ? "=> " : "   ") + address + "  " + InstructionText(instruction) + "\n";
  }
  Print(text);
}

void DebugSession::List(const std::string &arguments) {
  const bool running = phase_ == Phase::Stopped;
  // Address 0 stands in for the pc when the program is not stopped, so the list then starts at the
  // beginning of the code.
  const uint32_t pc = running ? Pc() : 0;
  std::optional<uint32_t> center;
  if (!arguments.empty()) {
    center = ParseUnsigned(arguments);
    if (!center) {
      Print("list: '" + arguments + "' is not a number\n");
      return;
    }
  }
  const int currentLine = running ? program_.info.LineOf(pc) : 0;
  if (!program_.sourceText) {
    // No source: the instructions around the pc (or an address).
    if (program_.instructions.empty()) {
      Print("the program has no instructions\n");
      return;
    }
    size_t middle = program_.IndexAt(center ? *center : pc);
    // An address given by the user wins over the place to carry on from. Otherwise up to 5
    // instructions come before the middle: index 20 starts at 15, and index 3 starts at 0 because
    // the subtraction is capped.
    size_t first = listNext_ > 0 && !center ? static_cast<size_t>(listNext_)
                                            : middle - std::min<size_t>(middle, kListLines / 2);
    if (first >= program_.instructions.size()) {
      Print("no more instructions\n");
      return;
    }
    size_t last = std::min(first + kListLines - 1, program_.instructions.size() - 1);
    // UINT32_MAX matches no listed instruction, so no arrow shows when the program is not stopped.
    ListInstructions(first, last, running ? pc : UINT32_MAX);
    // Here listNext_ is an index into the instructions; in the source branch it is a line number.
    // sourceText decides the branch and is not changed by the session, so the two do not mix.
    listNext_ = static_cast<int>(last + 1);
    return;
  }
  const int lineCount = program_.SourceLineCount();
  int first;
  if (center) first = std::max<int>(1, static_cast<int>(std::min<uint32_t>(*center, 0x7FFFFFFF)) - kListLines / 2);
  else if (listNext_ > 0) first = listNext_;
  else first = currentLine > 0 ? std::max(1, currentLine - kListLines / 2) : 1;
  // Repeating list after the last line arrives here with first one past the end. The number the
  // user gave is tested on its own, since just past the end its first line would still exist.
  if (first > lineCount || (center && *center > static_cast<uint32_t>(lineCount))) {
    Print("line " + (center ? std::to_string(*center) : std::to_string(first)) + " is past the end of the source (" +
          Plural(lineCount, "line") + ")\n");
    return;
  }
  const int last = std::min(lineCount, first + kListLines - 1);
  ListLines(first, last, currentLine);
  listNext_ = last + 1;
}

void DebugSession::Help(const std::string &) {
  std::string text;
  for (const DebugCommand &command : kCommands) {
    std::string usage = command.usage;
    if (command.name.alias) usage += " (" + std::string(command.name.alias) + ")";
    // The help texts start in one column of 46 characters; a usage of more than 44 pushes its own
    // text further right but keeps two blanks before it.
    usage.resize(std::max<size_t>(usage.size() + 2, 46), ' ');
    text += "  " + usage + command.help + "\n";
  }
  text += "An empty line repeats step, next, continue and list. Ctrl-C pauses a running program.\n";
  Print(text);
}

// Execute returns false once this is set, which ends the loop in DebugFile.
void DebugSession::Quit(const std::string &) { quit_ = true; }

}  // namespace orbeltool
