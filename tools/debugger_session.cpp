/*
 * Drives a virtual cpu from typed commands. Execute resolves a line against a command table and
 * calls the member it names; commands that move the program produce a Move, by single steps or by
 * running to breakpoints, and Report turns that Move into the session's phase, its last stop
 * record and the printed text. The breakpoint list is the authority on user breakpoints, and the
 * runtime's own set is brought in line after a change to it. Expressions for print, conditions,
 * watches and displays share one evaluator that reads the stopped cpu. Failure() has to be empty
 * after construction before commands are given.
 */
#include "debugger_session.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "console_ports.h"
#include "debugger_commands.h"
#include "disassemble.h"
#include "exit_status.h"
#include "value_text.h"

namespace orbeltool {

namespace {

// Ctrl-C while the program runs pauses it; at the prompt it is ignored.
volatile sig_atomic_t interruptRequested = 0;

// Stores to one volatile sig_atomic_t and does nothing else, since a signal handler may interrupt
// code at nearly any point. The loops that move the program poll the flag and do the actual
// pausing.
extern "C" void OnInterrupt(int) { interruptRequested = 1; }

// The signal settings hold for the whole process, and the destructor does not put the earlier ones
// back, so they outlive the session.
void InstallInterruptHandler() {
  struct sigaction action{};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESTART;  // a read of the next command goes on
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  // With SIGPIPE ignored, writing to a pipe whose reader has gone fails with an error instead of
  // ending the debugger.
  signal(SIGPIPE, SIG_IGN);
}

// Registers shown by `regs` at most; `print u[rN]` reaches the others.
constexpr uint32_t kMaxRegistersShown = 256;
// Stack entries shown by `stack` and `backtrace` at most, from the top.
constexpr uint32_t kMaxStackShown = 10;
// Lines `list` shows.
constexpr int kListLines = 10;

// Gives "1 time", "2 times" and "0 times"; a noun that already ends in s takes "es", so 3 with
// "return address" becomes "3 return addresses".
std::string Plural(uint64_t n, const std::string &noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : noun.ends_with("s") ? "es" : "s");
}

// Strips blanks and tabs from both ends and leaves other white space alone. Text of blanks alone
// has to return early, because substr with npos as its start would throw.
std::string Trimmed(const std::string &text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

// The command table: names, aliases, the help line, and the member that runs
// each. An empty line repeats the last command when it is one that moves on
// (step, next, continue, list, ...).
struct DebugCommand {
  // Copied by CommandNames into the list that ResolveCommand searches.
  CommandName name;
  const char *usage;
  const char *help;
  // One signature serves the whole table, so a command without arguments still takes the text and
  // ignores it.
  void (DebugSession::*run)(const std::string &);
  // When set, Execute remembers the command's name without its arguments: an empty line after
  // "step 5" takes one step, not five.
  bool repeats;
};

namespace {

// ResolveCommand's index is used directly on this table, so CommandNames must keep the same order.
// An exact name beats a prefix, so "step" is found although "stepi" starts with it, while "st"
// fits step, stepi and stack and is refused as ambiguous. A new entry can therefore make a prefix
// ambiguous that used to work.
const DebugCommand kCommands[] = {
    {{"break", "b"}, "break LOCATION", "stop before LINE, FILE:LINE, LABEL, PROCEDURE or *ADDRESS",
     &DebugSession::Break, false},
    {{"tbreak", nullptr}, "tbreak LOCATION", "as break, deleted when first hit", &DebugSession::TemporaryBreak,
     false},
    {{"condition", nullptr}, "condition N [EXPRESSION]", "breakpoint N stops only where EXPRESSION is not 0",
     &DebugSession::Condition, false},
    {{"enable", nullptr}, "enable [N]", "enable breakpoint N (all without N)", &DebugSession::Enable, false},
    {{"disable", nullptr}, "disable [N]", "disable breakpoint N (all without N)", &DebugSession::Disable, false},
    {{"delete", "d"}, "delete [N]", "delete breakpoint or watchpoint N (all without N)", &DebugSession::Delete,
     false},
    {{"watch", nullptr}, "watch EXPRESSION", "stop when the value changes (runs one instruction at a time)",
     &DebugSession::Watch, false},
    {{"run", "r"}, "run", "run the program from its start", &DebugSession::Run, false},
    {{"continue", "c"}, "continue", "go on until a breakpoint or the end", &DebugSession::Continue, true},
    {{"step", "s"}, "step [N]", "go to the next source line, into calls", &DebugSession::Step, true},
    {{"next", "n"}, "next [N]", "go to the next source line, over calls", &DebugSession::Next, true},
    {{"stepi", "si"}, "stepi [N]", "execute one instruction (N instructions)", &DebugSession::StepInstruction,
     true},
    {{"nexti", "ni"}, "nexti [N]", "as stepi, but a call runs until it returns", &DebugSession::NextInstruction,
     true},
    {{"finish", nullptr}, "finish", "run until the current procedure returns", &DebugSession::Finish, false},
    {{"until", "u"}, "until [LOCATION]", "run to a line after this one (or LOCATION) in this procedure",
     &DebugSession::Until, true},
    {{"advance", nullptr}, "advance LOCATION", "run to LOCATION (or until this procedure returns)",
     &DebugSession::Advance, false},
    {{"print", "p"}, "print[/FORMAT] EXPRESSION", "show a value: u[x] + 1, a[3], a[0..9], $pc (FORMAT u i f x)",
     &DebugSession::PrintValue, false},
    {{"display", nullptr}, "display [EXPRESSION]", "print EXPRESSION after every stop (all without one)",
     &DebugSession::Display, false},
    {{"undisplay", nullptr}, "undisplay [N]", "stop displaying N (all without N)", &DebugSession::Undisplay,
     false},
    {{"x", nullptr}, "x/N[FORMAT] ARRAY[FIRST]", "show N elements of an array from FIRST (0)",
     &DebugSession::Examine, false},
    {{"set", nullptr}, "set var TARGET = EXPRESSION", "change a register or variable", &DebugSession::SetVariable,
     false},
    {{"regs", nullptr}, "regs [all]", "show pc, the compared value and the variables (all: temporaries too)",
     &DebugSession::Registers, false},
    {{"stack", nullptr}, "stack", "show the call stack and the data stack", &DebugSession::Stack, false},
    {{"backtrace", "bt"}, "backtrace", "show the calls that led here (also: where)", &DebugSession::Backtrace,
     false},
    {{"where", nullptr}, "where", "as backtrace", &DebugSession::Backtrace, false},
    {{"frame", "f"}, "frame [N]", "show frame N of the backtrace (the selected one without N)", &DebugSession::Frame,
     false},
    {{"up", nullptr}, "up [N]", "select the frame N calls out (1 without N)", &DebugSession::Up, false},
    {{"down", nullptr}, "down [N]", "select the frame N calls in (1 without N)", &DebugSession::Down, false},
    {{"list", "l"}, "list [LINE]", "show the source around the pc (or a line)", &DebugSession::List, true},
    {{"disassemble", nullptr}, "disassemble [LOCATION]", "show the instructions of the procedure here (or there)",
     &DebugSession::Disassemble, false},
    {{"info", "i"}, "info breakpoints | registers | line [LOCATION] | display",
     "list breakpoints, show registers, where a line's code is, the displays", &DebugSession::Info, false},
    {{"help", "h"}, "help", "show this list", &DebugSession::Help, false},
    {{"quit", "q"}, "quit", "end the session", &DebugSession::Quit, false},
};

// Keeps table order, because a position in the result is used as a position in kCommands.
std::vector<CommandName> CommandNames() {
  std::vector<CommandName> names;
  for (const DebugCommand &command : kCommands) names.push_back(command.name);
  return names;
}

}  // namespace

// Sets the session up in stages and returns at the first that fails, with the reason in failure_.
// The object can still be destroyed then, since the destructor checks the cpu, the console and the
// descriptor separately.
DebugSession::DebugSession(const DebugProgram &program, SessionOptions options)
    : program_(program), options_(std::move(options)) {
  InstallInterruptHandler();
  // The worker starts with SIGINT blocked, so Ctrl-C reaches this thread.
  sigset_t interrupt, previous;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
  cpu_ = ORBEL_new();
  // A thread takes its signal mask from its creator at the moment it is made, so the block is
  // lifted here for this thread without changing a worker that ORBEL_new started.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (cpu_ == nullptr) {
    failure_ = "the runtime could not create a VirtualCpu";
    return;
  }
  if (!options_.engine.empty() && ORBEL_setengine(cpu_, options_.engine.c_str()) == 0) {
    // DebugFile recognises the opening words "the runtime has no engine" and returns the usage
    // status for them, so rewording the start of this message changes the exit status. An empty
    // engine name skips the check and keeps the default.
    failure_ = "the runtime has no engine '" + options_.engine + "' (its default is " + ORBEL_getengine(cpu_) + ")";
    return;
  }
  if (!OpenConsole()) return;
  AddConsolePorts(cpu_);
  // The memory limit is tried after the image has been accepted, so one failure is reported and
  // not overwritten by a second. A limit of 0 means none was asked for.
  if (ORBEL_trysetcode(cpu_, program_.image.data(), static_cast<int32_t>(program_.image.size())) == 0)
    failure_ = "the runtime refused the image";
  else if (options_.memoryLimit != 0 && ORBEL_setmemorylimit(cpu_, options_.memoryLimit) == 0)
    failure_ = "the runtime refused a memory limit of " + std::to_string(options_.memoryLimit) + " bytes";
}

// Takes things down in order of use: the console is cancelled and the cpu paused and freed while
// the console its ports are bound to still exists, then the remaining output is flushed, and the
// input descriptor is closed last.
DebugSession::~DebugSession() {
  if (cpu_ != nullptr) {
    if (console_) console_->Cancel();
    ORBEL_pause(cpu_);
    ORBEL_free(cpu_);
  }
  if (console_) console_->Flush();
  if (inputFd_ >= 0) close(inputFd_);
}

// Has the effect of Ctrl-C for a caller without a terminal. The flag is one per process, not per
// session, and Execute clears it at the start of a command, so a request made before that moment
// is dropped.
void DebugSession::RequestInterrupt() { interruptRequested = 1; }

// Replaces the console and its input file, both at construction and when Run starts the program
// again. Opening the file anew is what puts the input back at its beginning. On failure the cpu is
// left with no console bound and failure_ holds the reason.
bool DebugSession::OpenConsole() {
  if (console_) console_->Flush();
  BindConsole(cpu_, nullptr);  // no handler may reach the console that goes
  console_.reset();
  if (inputFd_ >= 0) close(inputFd_);
  inputFd_ = -1;
  // Without an input file the program reads /dev/null, so it meets the end of its input at once
  // and cannot take the debugger's commands from standard input.
  const std::string path = options_.inputPath.empty() ? "/dev/null" : options_.inputPath;
  inputFd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info{};
  if (inputFd_ >= 0 && fstat(inputFd_, &info) == 0 && S_ISDIR(info.st_mode)) {
    // The close comes before errno is set, since close may change errno and the message below is
    // made from it.
    close(inputFd_);
    inputFd_ = -1;
    errno = EISDIR;  // a folder opens, but reads as nothing
  }
  if (inputFd_ < 0) {
    // DebugFile looks for the opening "cannot read" to choose the file error status, so these
    // words are part of the contract between the two.
    failure_ = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  console_ = std::make_unique<Console>(inputFd_, options_.outputFd);
  // The cpu gets a plain pointer while console_ keeps ownership; that is why the old binding is
  // removed above before the old console is destroyed.
  BindConsole(cpu_, console_.get());
  return true;
}

// Flushes the program's output first, so that what it wrote before a stop appears before the
// debugger's text about that stop. Empty text is useful too: DebugFile prints "" to bring that
// output out before it shows the prompt. When options_.print is set it receives the text in place
// of standard output.
void DebugSession::Print(const std::string &text) {
  if (console_) console_->Flush();
  if (options_.print) {
    options_.print(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// The result tells the caller whether to read another line. It turns false after quit, not on a
// mistake: an unknown or ambiguous command prints its message and returns true.
bool DebugSession::Execute(const std::string &line, bool echo) {
  // A Ctrl-C at the prompt means nothing; one from now on (as soon as the
  // command shows) pauses the run this command starts.
  interruptRequested = 0;
  if (echo) Print("(orbel) " + line + "\n");
  CommandLine command = SplitCommandLine(line);
  // After a command that does not repeat, lastCommand_ is empty and an empty line does nothing.
  // Comment lines and unknown commands leave lastCommand_ as it was, so an empty line after them
  // still repeats the earlier move.
  if (command.word.empty()) {
    if (lastCommand_.empty()) return !quit_;
    command = SplitCommandLine(lastCommand_);
  }
  if (command.word[0] == '#') return true;  // a comment in a command file
  // print/x, x/4: the format after a slash belongs to the arguments.
  size_t slash = command.word.find('/');
  // "x/4 a" splits into the word "x/4" and the argument "a"; here it becomes the word "x" with
  // arguments "/4 a", which SplitFormat reads later. A word that begins with the slash is left
  // whole and ends up unknown.
  if (slash != std::string::npos && slash > 0) {
    command.arguments = command.word.substr(slash) + (command.arguments.empty() ? "" : " " + command.arguments);
    command.word.resize(slash);
  }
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
  // An empty line repeats a moving command without its count, and a list
  // goes on where it ended.
  lastCommand_ = entry.repeats ? std::string(entry.name.name) : "";
  // A command other than list drops the place where the last listing ended, so the next list
  // starts around the pc again.
  if (entry.run != &DebugSession::List) listNext_ = 0;
  (this->*entry.run)(command.arguments);
  return !quit_;
}

// ---- Running ---------------------------------------------------------------

bool DebugSession::RequireStopped() {
  // Guard for commands that need a live, halted program. It prints the reason itself, so a caller
  // simply returns on false.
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

// The number of return addresses on the call stack, 0 at the top level. Together with an address
// it tells one activation of a recursive procedure from another, which the address alone cannot
// do.
uint32_t DebugSession::CallDepth() {
  ORBEL_cpustate state{};
  ORBEL_getstate(cpu_, &state);
  return state.callDepth;
}

// Lets the program run and returns once it has halted, with the reason in the result. A paused cpu
// is resumed and one in another state is started. The caller must have set its breakpoints in the
// runtime beforehand.
ORBEL_runinfo DebugSession::Resume() {
  ORBEL_runinfo info{};
  ORBEL_getruninfo(cpu_, &info);
  if (info.state == ORBEL_STATE_PAUSED) ORBEL_resume(cpu_);
  else ORBEL_start(cpu_);
  bool paused = false;
  // The wait is cut into slices so that this thread gets to flush output and look at the Ctrl-C
  // flag between them. A pause is requested once; the loop then goes on until the wait reports the
  // halt, so the run information below describes a cpu that has really stopped.
  while (ORBEL_wait(cpu_, 100) == 0) {
    // What the program has written so far shows while it runs.
    if (console_) console_->Flush();
    if (interruptRequested && !paused) {
      paused = true;
      ORBEL_pause(cpu_);
    }
  }
  ORBEL_getruninfo(cpu_, &info);
  return info;
}

bool DebugSession::EnabledBreakpointAt(uint32_t address) const {
  return std::any_of(breakpoints_.begin(), breakpoints_.end(),
                     [&](const Breakpoint &b) { return b.address == address && b.enabled; });
}

// Makes the runtime agree with the breakpoint list for one address. Call it after the list has
// changed, as it reads the list to decide; a disabled breakpoint stays listed but is cleared in
// the runtime.
void DebugSession::SyncBreakpoint(uint32_t address) {
  if (EnabledBreakpointAt(address)) ORBEL_setbreakpoint(cpu_, address);
  else ORBEL_clearbreakpoint(cpu_, address);
}

// Decides whether arriving at an address counts as a stop. It returns the numbers of the
// breakpoints that hit, raises their counts and deletes the temporary ones among them. An empty
// result with no condition error means that the condition was 0 and the run should go on. A
// condition that fails to compute counts as a hit and also adds its message to *conditionError.
std::vector<int> DebugSession::TriggeredBreakpoints(uint32_t address, std::string *conditionError) {
  std::vector<int> numbers;
  bool deleted = false;
  for (Breakpoint &breakpoint : breakpoints_) {
    if (breakpoint.address != address || !breakpoint.enabled) continue;
    if (!breakpoint.condition.empty()) {
      ExpressionResult result = Evaluate(breakpoint.condition);
      // A condition that cannot be computed stops the run, so that the user
      // sees why.
      if (!result.value) {
        *conditionError += "the condition of breakpoint " + std::to_string(breakpoint.number) +
                           " cannot be computed: " + result.error + "\n";
      } else if (result.value->type == 'f' ? std::bit_cast<float>(result.value->bits) == 0.0f
                                           : result.value->bits == 0) {
        // A float result is compared as a float, so -0.0 (bits 0x80000000) counts as zero as well
        // and does not stop the run.
        continue;
      }
    }
    ++breakpoint.hits;
    numbers.push_back(breakpoint.number);
    deleted |= breakpoint.temporary;
  }
  if (deleted) {
    // Erasing waits until the loop above has ended, since it would invalidate the loop's
    // iterators. The search in numbers spares a temporary breakpoint whose condition was 0: it was
    // passed, not hit.
    std::erase_if(breakpoints_, [&](const Breakpoint &b) {
      return b.temporary && b.address == address && std::find(numbers.begin(), numbers.end(), b.number) != numbers.end();
    });
    SyncBreakpoint(address);
  }
  return numbers;
}

// Compares each watch by its printed text and returns the report of the first that changed, or ""
// for none. Later watches are not looked at in that case and keep their old text, so a change in
// them is found at the next check. An expression that stops being computable changes to its error
// in parentheses, and so counts as a change.
std::string DebugSession::ChangedWatchpoint() {
  for (Watchpoint &watch : watchpoints_) {
    ExpressionResult result = Evaluate(watch.expression);
    std::string value = result.value ? ValueString(*result.value) : "(" + result.error + ")";
    if (value == watch.value) continue;
    std::string text = "watchpoint " + std::to_string(watch.number) + ": " + watch.expression + "\nold value = " +
                       watch.value + "\nnew value = " + value + "\n";
    watch.value = value;
    ++watch.hits;
    return text;
  }
  return "";
}

// Executes one instruction. The move is plain when it ended as an ordinary step, still within the
// code, with no watched value changed; otherwise the caller has to stop and report. Breakpoints
// are not considered here, so a step onto one is still plain.
DebugSession::Move DebugSession::StepOnce() {
  Move move;
  ORBEL_step(cpu_);
  ORBEL_getruninfo(cpu_, &move.info);
  move.plain = move.info.reason == ORBEL_END_STEP && move.info.pc < program_.codeLength;
  if (!move.plain) return move;
  move.watchText = ChangedWatchpoint();
  if (!move.watchText.empty()) move.plain = false;
  return move;
}

// Runs until a target, a breakpoint, a watchpoint, Ctrl-C or the end of the program. A target is
// an address, with a call depth when one activation is meant; an empty list means just go on. With
// watchpoints set the run is made of single steps, otherwise it goes at the runtime's speed
// between breakpoints.
DebugSession::Move DebugSession::RunToTargets(const std::vector<Target> &targets) {
  auto arrived = [&](uint32_t pc) {
    for (const Target &target : targets)
      if (target.address == pc && (!target.depth || *target.depth == CallDepth())) return true;
    return false;
  };
  Move move;
  std::string conditionError;
  if (!watchpoints_.empty()) {
    // A watchpoint is checked after every instruction: the run goes one
    // instruction at a time.
    for (;;) {
      // The step comes before the breakpoint test, so going on from a breakpoint first leaves its
      // address and does not hit the same one again at once.
      move = StepOnce();
      if (!move.plain) break;
      const uint32_t pc = move.info.pc;
      if (arrived(pc)) break;
      if (EnabledBreakpointAt(pc)) {
        move.breakpoints = TriggeredBreakpoints(pc, &conditionError);
        if (!move.breakpoints.empty() || !conditionError.empty()) {
          move.plain = false;
          // The cpu ended an ordinary step here; the reason is rewritten so that Report treats the
          // stop like one the runtime found by itself.
          move.info.reason = ORBEL_END_BREAKPOINT;
          break;
        }
      }
      // Resume is not used in this loop, so the Ctrl-C flag has to be polled here.
      if (interruptRequested) {
        move.plain = false;
        move.info.reason = ORBEL_END_PAUSED;
        break;
      }
    }
    if (!conditionError.empty()) Print(conditionError);
    return move;
  }
  // Addresses where a breakpoint was set just for this run. A target that already has an enabled
  // user breakpoint is left out, since clearing it afterwards would silently remove the user's
  // stop from the runtime.
  std::vector<uint32_t> temporary;
  for (const Target &target : targets)
    if (!EnabledBreakpointAt(target.address) && ORBEL_setbreakpoint(cpu_, target.address) == 1)
      temporary.push_back(target.address);
  for (;;) {
    // Reached again when the runtime stopped for nothing: a breakpoint condition was 0, or a
    // target address came up at the wrong depth. Finishing from depth 3 targets the return address
    // at depth 2; a deeper activation that returns to the same address arrives at depth 3 and the
    // run goes on. This relies on a run not stopping at its own first instruction.
    move.info = Resume();
    if (move.info.reason != ORBEL_END_BREAKPOINT) break;
    const uint32_t pc = move.info.pc;
    move.breakpoints = EnabledBreakpointAt(pc) ? TriggeredBreakpoints(pc, &conditionError) : std::vector<int>{};
    if (!move.breakpoints.empty() || !conditionError.empty()) break;
    if (arrived(pc)) {
      move.plain = true;
      move.info.reason = ORBEL_END_STEP;  // reaching the place is a stop of its own, not a breakpoint's
      break;
    }
  }
  // Each way out of the loop passes here. A breakpoint left behind would stop later runs at a
  // place the user never named.
  for (uint32_t address : temporary) ORBEL_clearbreakpoint(cpu_, address);
  if (!conditionError.empty()) Print(conditionError);
  return move;
}

namespace {

// Accepts null, for an address where no instruction starts, and answers false for it and for an
// opcode without a mnemonic.
bool IsCall(const orbelrt::DecodedInstruction *instruction) {
  const char *mnemonic = instruction ? orbelrt::OpcodeMnemonic(instruction->opcode) : nullptr;
  return mnemonic != nullptr && std::strcmp(mnemonic, "call") == 0;
}

}  // namespace

// Like StepOnce, except that a call runs until it returns. The target is the instruction after the
// call at the present depth: a call at address 40 of size 5, made at depth 2, ends at 45 with
// depth 2. A recursive call inside that comes back to 45 at depth 3 does not end it.
DebugSession::Move DebugSession::NextOnce() {
  const uint32_t pc = Pc();
  const orbelrt::DecodedInstruction *instruction = program_.At(pc);
  if (!IsCall(instruction)) return StepOnce();
  return RunToTargets({{pc + instruction->size, CallDepth()}});
}

// Repeats instruction moves until the source line or the call depth changes. Without a line map it
// makes a single instruction move, so step acts as stepi and next as nexti. A breakpoint,
// watchpoint or end of the program met on the way is handed back unchanged for the caller to
// report.
DebugSession::Move DebugSession::StepLine(bool over) {
  if (!program_.info.HasLines()) return over ? NextOnce() : StepOnce();
  const uint32_t startPc = Pc();
  const int startLine = program_.info.LineOf(startPc);
  const uint32_t startDepth = CallDepth();
  for (;;) {
    const uint32_t before = Pc();
    Move move = over ? NextOnce() : StepOnce();
    if (!move.plain || !move.breakpoints.empty()) return move;
    const uint32_t pc = move.info.pc;
    const uint32_t depth = CallDepth();
    // A call or a return is a new line; so is a jump back to this line's
    // first instruction (the next round of a loop on one line).
    if (depth != startDepth || program_.info.LineOf(pc) != startLine) return move;
    // Arriving at the first address from a lower one does not count, as control merely ran forward
    // into it; arriving from the same or a higher address is a jump back.
    if (pc <= before && pc == startPc) return move;
    // A loop whose rounds stay within one line may not leave it soon, so Ctrl-C is checked after
    // each instruction move.
    if (interruptRequested) {
      move.plain = false;
      move.info.reason = ORBEL_END_PAUSED;
      return move;
    }
  }
}

// Shared body of step, next, stepi and nexti: checks that the program is stopped, reads the count
// (1 without one; 0 and non-numbers are refused) and makes the move that often. Intermediate moves
// print no stop of their own; Report is called once, for the last one.
void DebugSession::Repeat(const std::string &name, const std::string &arguments, const std::function<Move()> &move) {
  if (!RequireStopped()) return;
  uint32_t count = 1;
  if (!arguments.empty()) {
    std::optional<uint32_t> parsed = ParseUnsigned(arguments);
    if (!parsed || *parsed == 0) {
      Print(name + ": the count must be a positive number\n");
      return;
    }
    count = *parsed;
  }
  for (uint32_t k = 1;; ++k) {
    Move result = move();
    // A move that stepped onto an enabled breakpoint (rather than running
    // into it) stops there, and reports it as a hit.
    if (result.plain && result.breakpoints.empty() && EnabledBreakpointAt(result.info.pc) && k < count) {
      std::string conditionError;
      // Not done for the final move, because that one stops anyway and is reported as a plain
      // stop. When the condition is 0 the list comes back empty and the counting goes on.
      result.breakpoints = TriggeredBreakpoints(result.info.pc, &conditionError);
      if (!conditionError.empty()) Print(conditionError);
      if (!result.breakpoints.empty()) {
        result.plain = false;
        result.info.reason = ORBEL_END_BREAKPOINT;
      }
    }
    if (k == count || !result.plain) {
      Report(result);
      return;
    }
    if (interruptRequested) {  // Ctrl-C during a long counted step
      // The last move itself was plain; with this reason Report says "interrupted" rather than
      // "stopped".
      result.info.reason = ORBEL_END_PAUSED;
      Report(result);
      return;
    }
  }
}

// Gives "1, 3" for breakpoints 1 and 3, and "" for none, which Report takes as a reason to say
// just "stopped".
std::string DebugSession::BreakpointNumbers(const std::vector<int> &numbers) const {
  std::string text;
  for (int number : numbers) text += (text.empty() ? "" : ", ") + std::to_string(number);
  return text;
}

// Shows as much as is known: the location, the source line when the map and the source have it,
// the instruction when one starts at pc, and then the displays. A line of 0 means the address has
// no known line.
void DebugSession::ShowStop(const std::string &what, uint32_t pc) {
  std::string text = what + " at " + program_.Location(pc) + "\n";
  int line = program_.info.LineOf(pc);
  std::optional<std::string> source = line > 0 ? program_.SourceLine(line) : std::nullopt;
  if (source) text += std::to_string(line) + "  " + *source + "\n";
  if (const orbelrt::DecodedInstruction *instruction = program_.At(pc))
    text += "=> " + std::to_string(pc) + "  " + InstructionText(*instruction) + "\n";
  Print(text);
  ShowDisplays();
}

// An expression that cannot be computed at this stop shows its error in parentheses and keeps its
// place, since it may be computable at the next one. With no displays the empty Print still
// flushes the program's output.
void DebugSession::ShowDisplays() {
  std::string text;
  for (const DisplayItem &item : displays_) {
    ExpressionResult result = Evaluate(item.expression);
    text += std::to_string(item.number) + ": " + item.expression + " = " +
            (result.value ? ValueString(*result.value) : "(" + result.error + ")") + "\n";
  }
  Print(text);
}

// The place where the result of a move becomes session state: it sets phase_ and lastStop_, counts
// the move and prints. A command that moves the program must end here, or RequireStopped and the
// frame commands would work from the previous stop.
void DebugSession::Report(const Move &move) {
  const ORBEL_runinfo &info = move.info;
  ++moves_;
  // Frame numbers count from the innermost call, so an old selection would point at a different
  // call after the move.
  selectedFrame_ = 0;
  lastStop_ = {};
  lastStop_.pc = info.pc;
  // Tested before the reason, because StepOnce leaves the reason as an ordinary step when a
  // watched value changed.
  if (!move.watchText.empty()) {
    phase_ = Phase::Stopped;
    lastStop_.reason = StopRecord::Reason::Watch;
    // The first line alone, such as "watchpoint 2: u[x]"; the old and new values go to the printed
    // text.
    lastStop_.description = move.watchText.substr(0, move.watchText.find('\n'));
    Print(move.watchText);
    ShowStop("stopped", info.pc);
    return;
  }
  switch (info.reason) {
    case ORBEL_END_BREAKPOINT: {
      phase_ = Phase::Stopped;
      lastStop_.reason = StopRecord::Reason::Breakpoint;
      lastStop_.breakpoints = move.breakpoints;
      std::string numbers = BreakpointNumbers(move.breakpoints);
      ShowStop(numbers.empty() ? "stopped"
                               : (move.breakpoints.size() == 1 ? "breakpoint " : "breakpoints ") + numbers,
               info.pc);
      return;
    }
    case ORBEL_END_STEP:
    case ORBEL_END_BUDGET:
      // A step that lands at or past the end of the code has nothing left to execute, so it leaves
      // the switch and is reported below as the program's end.
      if (info.pc >= program_.codeLength) break;
      phase_ = Phase::Stopped;
      lastStop_.reason = StopRecord::Reason::Step;
      ShowStop("stopped", info.pc);
      return;
    case ORBEL_END_PAUSED:
      phase_ = Phase::Stopped;
      lastStop_.reason = StopRecord::Reason::Pause;
      ShowStop("interrupted", info.pc);
      return;
    case ORBEL_END_EXIT:
      phase_ = Phase::Ended;
      lastStop_.reason = StopRecord::Reason::Exited;
      lastStop_.exitValue = info.exitValue;
      Print("program exited with " + std::to_string(info.exitValue) + " at " + program_.Location(info.pc) + "\n");
      return;
    case ORBEL_END_CALL_STACK_FULL:
    case ORBEL_END_DATA_STACK_FULL:
    case ORBEL_END_TRAP:
    case ORBEL_END_MEMORY_LIMIT:
      phase_ = Phase::Ended;
      lastStop_.reason = StopRecord::Reason::RuntimeStop;
      lastStop_.exitValue = info.exitValue;
      // Traps and the memory limit have exit statuses of their own; the two stack overflows share
      // one and differ in the description.
      lastStop_.runtimeStatus = info.reason == ORBEL_END_TRAP           ? kExitTrap
                                : info.reason == ORBEL_END_MEMORY_LIMIT ? kExitMemoryLimit
                                                                        : kExitProgramStopped;
      lastStop_.description = info.reason == ORBEL_END_CALL_STACK_FULL   ? "call stack full"
                              : info.reason == ORBEL_END_DATA_STACK_FULL ? "data stack full"
                              : info.reason == ORBEL_END_TRAP ? "trap " + std::to_string(info.exitValue)
                                                              : "memory limit reached";
      Print("program stopped: " + lastStop_.description + " at " + program_.Location(info.pc) + "\n");
      return;
    default:
      break;
  }
  // Reached by a step that ran off the code and by reasons without a case above.
  phase_ = Phase::Ended;
  lastStop_.reason = StopRecord::Reason::End;
  Print("program finished (end of the code, address " + std::to_string(program_.codeLength) + ")\n");
}

// Starts the program, or starts it over when it has been started or stopped at entry before.
// Breakpoints and watchpoints are kept across runs, with their hit counts.
void DebugSession::Run(const std::string &) {
  if (phase_ != Phase::NotStarted) {
    ORBEL_reset(cpu_);
    // The program's input starts again from its beginning, as a new run
    // with the same redirection would.
    if (!OpenConsole()) {
      // The failure is shown and then cleared, so that Failure() keeps describing a session that
      // could not be set up. The ended phase lets the user try run again.
      Print(failure_ + "\n");
      failure_.clear();
      phase_ = Phase::Ended;
      return;
    }
  }
  Print("starting program " + program_.path + "\n");
  // The watched values start from the program's first state.
  phase_ = Phase::Stopped;
  // Text for a value that cannot be computed has the same form as in ChangedWatchpoint; a
  // different form would look like a change after the first instruction.
  for (Watchpoint &watch : watchpoints_) {
    ExpressionResult result = Evaluate(watch.expression);
    watch.value = result.value ? ValueString(*result.value) : "(" + result.error + ")";
  }
  // A run never stops at its own first instruction, but a breakpoint there
  // is meant to stop before anything runs.
  Move move;
  if (program_.codeLength > 0 && EnabledBreakpointAt(0)) {
    std::string conditionError;
    move.breakpoints = TriggeredBreakpoints(0, &conditionError);
    if (!conditionError.empty()) Print(conditionError);
    if (!move.breakpoints.empty() || !conditionError.empty()) {
      // No run took place, so the run information is made up to describe a breakpoint stop at
      // address 0. When the condition was 0 this is skipped and the program runs on from there.
      move.info = {ORBEL_STATE_IDLE, ORBEL_END_BREAKPOINT, 0, 0, 0};
      Report(move);
      return;
    }
  }
  Report(RunToTargets({}));
}

// With no targets the run ends at a breakpoint, a watchpoint, Ctrl-C or the end of the program.
void DebugSession::Continue(const std::string &) {
  if (!RequireStopped()) return;
  Report(RunToTargets({}));
}

void DebugSession::Step(const std::string &arguments) {
  Repeat("step", arguments, [this] { return StepLine(false); });
}

void DebugSession::Next(const std::string &arguments) {
  Repeat("next", arguments, [this] { return StepLine(true); });
}

void DebugSession::StepInstruction(const std::string &arguments) {
  Repeat("stepi", arguments, [this] { return StepOnce(); });
}

void DebugSession::NextInstruction(const std::string &arguments) {
  Repeat("nexti", arguments, [this] { return NextOnce(); });
}

// Runs to the return address on top of the call stack, at one depth less than now. The depth
// matters in recursion, where a deeper activation can return to the same address first.
void DebugSession::Finish(const std::string &) {
  if (!RequireStopped()) return;
  uint32_t returnAddress = 0;
  const uint32_t depth = CallDepth();
  if (depth == 0 || ORBEL_getstack(cpu_, ORBEL_STACK_CALL, 1, &returnAddress) != 1) {
    Print("finish: not inside a procedure (the call stack is empty)\n");
    return;
  }
  Report(RunToTargets({{returnAddress, depth - 1}}));
}

// Stays within this activation: a given location counts at the present depth alone, and the return
// address is a second target, so a procedure that returns before reaching the location still
// stops.
void DebugSession::Until(const std::string &arguments) {
  if (!RequireStopped()) return;
  const uint32_t depth = CallDepth();
  std::vector<Target> targets;
  uint32_t returnAddress = 0;
  if (depth > 0 && ORBEL_getstack(cpu_, ORBEL_STACK_CALL, 1, &returnAddress) == 1)
    targets.push_back({returnAddress, depth - 1});
  if (!arguments.empty()) {
    std::optional<uint32_t> address = LocationOf("until", arguments);
    if (!address) return;
    targets.push_back({*address, depth});
    Report(RunToTargets(targets));
    return;
  }
  // Without a location: the next line, but a jump back (a loop) does not
  // count as one; the run goes on until a line past this one.
  const uint32_t startPc = Pc();
  for (;;) {
    Move move = StepLine(true);
    // Progress is measured by address. From address 60 at the bottom of a loop, a jump back to 40
    // is followed on and the move to 64 after the loop stops. Leaving the procedure, a stop for
    // another reason, or having no line map ends it after the current move.
    if (!move.plain || CallDepth() != depth || move.info.pc > startPc || !program_.info.HasLines()) {
      Report(move);
      return;
    }
    if (interruptRequested) {
      move.info.reason = ORBEL_END_PAUSED;
      Report(move);
      return;
    }
  }
}

// Differs from until in that the location counts at whatever depth it is reached, so it may lie in
// a procedure called from here. The return address is added so that the run does not go on past
// this procedure.
void DebugSession::Advance(const std::string &arguments) {
  if (!RequireStopped()) return;
  if (arguments.empty()) {
    Print("advance: say where: advance LOCATION\n");
    return;
  }
  std::optional<uint32_t> address = LocationOf("advance", arguments);
  if (!address) return;
  std::vector<Target> targets = {{*address, std::nullopt}};
  uint32_t returnAddress = 0;
  const uint32_t depth = CallDepth();
  if (depth > 0 && ORBEL_getstack(cpu_, ORBEL_STACK_CALL, 1, &returnAddress) == 1)
    targets.push_back({returnAddress, depth - 1});
  Report(RunToTargets(targets));
}

// ---- Breakpoints ------------------------------------------------------------

std::optional<uint32_t> DebugSession::ResolveLocation(const std::string &text, std::string *note,
                                                      std::string *error) {
  // Tries the forms in a fixed order: an address, then a label or procedure, then a line. On
  // failure it returns nullopt with the reason in *error; *note is filled on success when the line
  // had to be moved.
  if (text.empty()) {
    *error = "say where";
    return std::nullopt;
  }
  // The cast is needed because isdigit is undefined for negative char values, which bytes above
  // 127 can be.
  const bool isNumber = std::isdigit(static_cast<unsigned char>(text[0]));
  if (text[0] == '*' || (isNumber && !program_.info.HasLines())) {
    // Without a line map every number is an address.
    std::string number = Trimmed(text[0] == '*' ? text.substr(1) : text);
    std::optional<uint32_t> address = ParseUnsigned(number);
    if (!address) {
      *error = "'" + number + "' is not an address";
      return std::nullopt;
    }
    // An address in the middle of an instruction is refused here, before the runtime is asked to
    // set anything there.
    if (program_.At(*address) == nullptr) {
      *error = "no instruction starts at address " + number;
      return std::nullopt;
    }
    return address;
  }
  if (const LabelName *label = program_.info.LabelNamed(text)) return label->address;
  // LINE or FILE:LINE
  std::string number = text;
  size_t colon = number.rfind(':');
  // Just the digits after the last colon are used; the part before it is not compared with the
  // source's name. Taking the last colon lets a path contain colons itself.
  if (colon != std::string::npos) number = number.substr(colon + 1);
  std::optional<uint32_t> line = ParseUnsigned(number);
  // The upper limit keeps the conversion to int below from overflowing; line numbers start at 1.
  if (!line || *line == 0 || *line > 0x7FFFFFFF) {
    *error = "'" + text + "' is not a line number, label or procedure (*ADDRESS names an address)";
    return std::nullopt;
  }
  int found = 0;
  std::optional<uint32_t> address = program_.info.AddressOfLine(static_cast<int>(*line), &found);
  if (!address) {
    *error = "no code at or after line " + std::to_string(*line);
    return std::nullopt;
  }
  if (found != static_cast<int>(*line))
    *note = "line " + std::to_string(*line) + " has no code; using line " + std::to_string(found) + "\n";
  return address;
}

// For commands that print an error and give up: it puts the command's name before the message. The
// note about a moved line is not passed on, which is why SetBreakpoint calls ResolveLocation
// itself.
std::optional<uint32_t> DebugSession::LocationOf(const char *command, const std::string &location) {
  std::string note, error;
  std::optional<uint32_t> address = ResolveLocation(location, &note, &error);
  if (!address) Print(std::string(command) + ": " + error + "\n");
  return address;
}

// Keeps one breakpoint per address, disabled ones included, so enabling or deleting one cannot
// disturb another at the same place. On failure nothing is added and no number is used up.
std::optional<int> DebugSession::AddBreakpoint(uint32_t address, const std::string &condition, std::string *error) {
  for (const Breakpoint &breakpoint : breakpoints_)
    if (breakpoint.address == address) {
      *error = "breakpoint " + std::to_string(breakpoint.number) + " is already at " + program_.Location(address);
      return std::nullopt;
    }
  // The runtime is asked first, so a refused address leaves no entry in the list that could never
  // stop.
  if (ORBEL_setbreakpoint(cpu_, address) == 0) {
    *error = "the runtime refused a breakpoint at address " + std::to_string(address);
    return std::nullopt;
  }
  Breakpoint breakpoint;
  // Watchpoints take their numbers from the same counter, so "delete 3" names one thing. Numbers
  // are not given out again after a deletion.
  breakpoint.number = nextBreakpoint_++;
  breakpoint.address = address;
  breakpoint.condition = condition;
  breakpoints_.push_back(breakpoint);
  return breakpoints_.back().number;
}

void DebugSession::RemoveAllBreakpoints() {
  // The addresses come from the list, so the runtime is cleared before the list is emptied.
  for (const Breakpoint &breakpoint : breakpoints_) ORBEL_clearbreakpoint(cpu_, breakpoint.address);
  breakpoints_.clear();
}

bool DebugSession::RemoveBreakpoint(int number) {
  auto found = std::find_if(breakpoints_.begin(), breakpoints_.end(), [&](const Breakpoint &b) { return b.number == number; });
  if (found == breakpoints_.end()) return false;
  // Copied because erase invalidates the iterator. The sync has to follow the erase, or it would
  // find the breakpoint still listed and set it again.
  const uint32_t address = found->address;
  breakpoints_.erase(found);
  SyncBreakpoint(address);
  return true;
}

// Treats the program as stopped before its first instruction without running anything, so that
// commands needing a stopped program work. It does nothing once the program has started. A later
// run resets the cpu and opens the input again, as for a restart.
void DebugSession::StopAtEntry() {
  if (phase_ != Phase::NotStarted) return;
  phase_ = Phase::Stopped;
  ++moves_;
  lastStop_ = {};
  lastStop_.reason = StopRecord::Reason::Entry;
}

void DebugSession::SetBreakpoint(const std::string &arguments, bool temporary) {
  const char *name = temporary ? "tbreak" : "break";
  std::optional<uint32_t> address;
  std::string note, error;
  if (arguments.empty()) {
    // Without a location the breakpoint goes to the current pc, which means something only while
    // the program is stopped.
    if (!RequireStopped()) return;
    address = Pc();
  } else {
    address = ResolveLocation(arguments, &note, &error);
  }
  if (!address) {
    Print(std::string(name) + ": " + error + "\n");
    return;
  }
  std::optional<int> number = AddBreakpoint(*address, "", &error);
  if (!number) {
    Print(note + name + ": " + error + "\n");
    return;
  }
  // AddBreakpoint has just appended the new entry, so it is the last one; nothing may be added
  // between the two.
  breakpoints_.back().temporary = temporary;
  Print(note + (temporary ? "temporary breakpoint " : "breakpoint ") + std::to_string(*number) + " set at " +
        program_.Location(*address) + "\n");
}

void DebugSession::Break(const std::string &arguments) { SetBreakpoint(arguments, false); }
void DebugSession::TemporaryBreak(const std::string &arguments) { SetBreakpoint(arguments, true); }

// The expression is stored as text without a trial evaluation, so a mistake in it shows up when
// the breakpoint is next reached. Leaving it out removes the condition.
void DebugSession::Condition(const std::string &arguments) {
  CommandLine words = SplitCommandLine(arguments);
  std::optional<uint32_t> number = ParseUnsigned(words.word);
  // When the number did not parse the predicate is false throughout, so bad text ends in the same
  // "no breakpoint" message as an unused number.
  auto found = std::find_if(breakpoints_.begin(), breakpoints_.end(),
                            [&](const Breakpoint &b) { return number && b.number == static_cast<int>(*number); });
  if (found == breakpoints_.end()) {
    Print(words.word.empty() ? "condition: say which breakpoint: condition N EXPRESSION\n"
                             : "condition: no breakpoint " + words.word + "\n");
    return;
  }
  found->condition = words.arguments;
  Print("breakpoint " + words.word +
        (words.arguments.empty() ? " stops every time\n" : " stops only where " + words.arguments + " is not 0\n"));
}

// Applies one change to a single breakpoint or to the whole list and syncs the runtime after each.
// The verb is a past form made of the command's name plus "d", since the error message drops its
// last letter to get the name back: "enabled" gives "enable".
void DebugSession::ChangeBreakpoints(const std::string &arguments, const std::string &verb,
                                     const std::function<void(Breakpoint &)> &change) {
  if (arguments.empty()) {
    for (Breakpoint &breakpoint : breakpoints_) {
      change(breakpoint);
      SyncBreakpoint(breakpoint.address);
    }
    Print(breakpoints_.empty() ? "no breakpoints\n" : verb + " all breakpoints\n");
    return;
  }
  std::optional<uint32_t> number = ParseUnsigned(arguments);
  auto found = std::find_if(breakpoints_.begin(), breakpoints_.end(),
                            [&](const Breakpoint &b) { return number && b.number == static_cast<int>(*number); });
  if (found == breakpoints_.end()) {
    Print(verb.substr(0, verb.size() - 1) + ": no breakpoint " + arguments + "\n");
    return;
  }
  change(*found);
  SyncBreakpoint(found->address);
  Print(verb + " breakpoint " + arguments + "\n");
}

void DebugSession::Enable(const std::string &arguments) {
  ChangeBreakpoints(arguments, "enabled", [](Breakpoint &b) { b.enabled = true; });
}

void DebugSession::Disable(const std::string &arguments) {
  ChangeBreakpoints(arguments, "disabled", [](Breakpoint &b) { b.enabled = false; });
}

// Handles breakpoints and watchpoints alike. Since the two share one numbering, the order of the
// two searches does not affect what is deleted.
void DebugSession::Delete(const std::string &arguments) {
  if (arguments.empty()) {
    const bool none = breakpoints_.empty() && watchpoints_.empty();
    RemoveAllBreakpoints();
    watchpoints_.clear();
    Print(none ? "no breakpoints\n" : "deleted all breakpoints\n");
    return;
  }
  std::optional<uint32_t> number = ParseUnsigned(arguments);
  auto found = std::find_if(breakpoints_.begin(), breakpoints_.end(),
                            [&](const Breakpoint &b) { return number && b.number == static_cast<int>(*number); });
  if (found != breakpoints_.end()) {
    RemoveBreakpoint(found->number);
    Print("deleted breakpoint " + arguments + "\n");
    return;
  }
  auto watch = std::find_if(watchpoints_.begin(), watchpoints_.end(),
                            [&](const Watchpoint &w) { return number && w.number == static_cast<int>(*number); });
  if (watch != watchpoints_.end()) {
    // Watchpoints live in this list alone, so there is nothing to clear in the runtime. Once the
    // last is gone, RunToTargets stops stepping and runs at full speed again.
    watchpoints_.erase(watch);
    Print("deleted watchpoint " + arguments + "\n");
    return;
  }
  Print("delete: no breakpoint " + arguments + "\n");
}

void DebugSession::Watch(const std::string &arguments) {
  if (arguments.empty()) {
    Print("watch: say what: watch EXPRESSION\n");
    return;
  }
  // Built with the next number but without using it up, so a watch that fails to evaluate leaves
  // no gap. While the program is not stopped the expression is accepted unchecked and the value
  // stays empty until Run fills it in.
  Watchpoint watch{nextBreakpoint_, arguments, "", 0};
  if (phase_ == Phase::Stopped) {
    ExpressionResult result = Evaluate(arguments);
    if (!result.value) {
      Print("watch: " + result.error + "\n");
      return;
    }
    watch.value = ValueString(*result.value);
  }
  ++nextBreakpoint_;
  watchpoints_.push_back(watch);
  Print("watchpoint " + std::to_string(watch.number) + ": " + arguments +
        (watch.value.empty() ? "" : " (now " + watch.value + ")") + "\n");
}

void DebugSession::InfoBreakpoints() {
  if (breakpoints_.empty() && watchpoints_.empty()) {
    Print("no breakpoints\n");
    return;
  }
  std::string text;
  for (const Breakpoint &breakpoint : breakpoints_)
    text += std::string(breakpoint.temporary ? "temporary breakpoint " : "breakpoint ") +
            std::to_string(breakpoint.number) + " at " + program_.Location(breakpoint.address) + ", hit " +
            Plural(breakpoint.hits, "time") + (breakpoint.enabled ? "" : ", disabled") +
            (breakpoint.condition.empty() ? "" : ", only where " + breakpoint.condition + " is not 0") + "\n";
  for (const Watchpoint &watch : watchpoints_)
    text += "watchpoint " + std::to_string(watch.number) + " on " + watch.expression + ", hit " +
            Plural(watch.hits, "time") + "\n";
  Print(text);
}

void DebugSession::Info(const std::string &arguments) {
  CommandLine words = SplitCommandLine(arguments);
  std::string candidates;
  // The position of a topic here is the case number in the switch, so the two have to change
  // together. "b" and "r" are short forms, and watchpoints are listed with the breakpoints.
  static const CommandName kTopics[] = {{"breakpoints", "b"}, {"registers", "r"}, {"line", nullptr},
                                        {"display", nullptr}, {"watchpoints", nullptr}};
  switch (ResolveCommand(words.word, kTopics, &candidates)) {
    case 0:
    case 4: InfoBreakpoints(); return;
    case 1: Registers(words.arguments); return;
    case 2: InfoLine(words.arguments); return;
    case 3: InfoDisplay(); return;
    default: Print("info: say 'info breakpoints', 'info registers', 'info line' or 'info display'\n");
  }
}

void DebugSession::InfoLine(const std::string &arguments) {
  uint32_t address = 0;
  if (arguments.empty()) {
    if (!RequireStopped()) return;
    address = Pc();
  } else {
    std::optional<uint32_t> found = LocationOf("info line", arguments);
    if (!found) return;
    address = *found;
  }
  const int line = program_.info.LineOf(address);
  // LineOf answers 0 for an address the map does not cover.
  if (line == 0) {
    Print("no line is known for address " + std::to_string(address) + "\n");
    return;
  }
  // The address ranges of the line's instructions (more than one when the
  // optimizer moved code).
  std::string ranges;
  const auto &lines = program_.info.lines;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].second != line || (k > 0 && lines[k - 1].second == line)) continue;
    size_t next = k + 1;
    while (next < lines.size() && lines[next].second == line) ++next;
    // The exclusive end: the next entry's address, or the end of the code for the last entry. One
    // is subtracted when printing to name the last address.
    const uint32_t end = next < lines.size() ? lines[next].first : program_.codeLength;
    ranges += (ranges.empty() ? "" : ", ") + std::to_string(lines[k].first) + " to " + std::to_string(end - 1);
  }
  Print("line " + std::to_string(line) + " of " +
        (program_.info.sourcePath.empty() ? std::string("the source") : program_.info.sourcePath) +
        " is at addresses " + ranges + "\n");
}

void DebugSession::InfoDisplay() {
  if (displays_.empty()) {
    Print("no displays\n");
    return;
  }
  std::string text;
  for (const DisplayItem &item : displays_) text += std::to_string(item.number) + ": " + item.expression + "\n";
  Print(text);
}

// ---- Inspection ---------------------------------------------------------------

std::string DebugSession::LettersOf(uint32_t registerNumber) const {
  // The type letters known for the register, or "" when it has no named variable; callers take ""
  // as a sign to fall back to a neutral form.
  const VariableName *variable = program_.info.VariableOf(registerNumber);
  return variable ? variable->letters : "";
}

// Connects the expression evaluator to this cpu and the program's names. Registers and array
// elements are read when asked for, but pc and the compared value are copied now, so a scope must
// be made afresh after the program moves, as Evaluate does.
ExpressionScope DebugSession::Scope() {
  ExpressionScope scope;
  scope.variable = [this](const std::string &name) { return program_.info.RegisterOf(name); };
  scope.letterOf = [this](uint32_t number) {
    std::string letters = LettersOf(number);
    return letters.empty() ? 'u' : letters[0];
  };
  scope.readRegister = [this](uint32_t number) -> std::optional<uint32_t> {
    uint32_t value = 0;
    // A return of 0 from the runtime becomes nullopt, which lets the evaluator tell a register it
    // cannot read from one that holds 0.
    if (ORBEL_getregisters(cpu_, number, 1, &value) == 0) return std::nullopt;
    return value;
  };
  scope.readElement = [this](uint32_t handle, uint32_t index) -> std::optional<uint32_t> {
    uint32_t value = 0;
    if (ORBEL_getarray(cpu_, handle, index, 1, &value) == 0) return std::nullopt;
    return value;
  };
  scope.label = [this](const std::string &name) -> std::optional<uint32_t> {
    const LabelName *label = program_.info.LabelNamed(name);
    if (!label) return std::nullopt;
    return label->address;
  };
  ORBEL_cpustate state{};
  ORBEL_getstate(cpu_, &state);
  scope.pc = state.pc;
  scope.compareValue = state.compareValue;
  scope.removed = [this](const std::string &name) { return program_.info.OptimizedOut(name) != nullptr; };
  const bool stopped = phase_ == Phase::Stopped;
  // A variable may have no valid value at some addresses. The question depends on the pc, so it is
  // asked while the program is stopped and answered with no otherwise.
  scope.unavailable = [this, stopped, pc = state.pc](uint32_t number) {
    return stopped && program_.info.InGap(number, pc);
  };
  return scope;
}

ExpressionResult DebugSession::Evaluate(const std::string &expression) { return EvaluateExpression(expression, Scope()); }

namespace {

// A format of 0 means none was given, and the value's own type decides. Hexadecimal is made here
// and the rest by ValueText: 255 with 'x' gives "0xff". The longest result, "0x" and eight digits,
// fits the buffer easily.
std::string Formatted(char format, char type, uint32_t bits) {
  if (format == 'x') {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", bits);
    return text;
  }
  return ValueText(format ? format : type, bits);
}

}  // namespace

// A register may be used under more than one type letter, so its bits are shown once per letter,
// each after its letter. Without known letters ValueColumns shows them instead.
std::string DebugSession::RegisterValue(uint32_t number, uint32_t bits) const {
  std::string letters = LettersOf(number);
  if (letters.empty()) return ValueColumns(bits);
  std::string text;
  for (char letter : letters) text += (text.empty() ? "" : "  ") + std::string(1, letter) + " " + ValueText(letter, bits);
  return text;
}

// A range prints as a braced list; a whole register without a format shows its known types; the
// rest is one value. Watchpoints compare these texts to notice a change, so two values that print
// alike count as equal there.
std::string DebugSession::ValueString(const ExpressionValue &value, char format) {
  if (value.range) {
    std::string text = "{";
    for (size_t k = 0; k < value.elements.size(); ++k)
      text += (k ? ", " : "") + Formatted(format, value.type, value.elements[k]);
    return text + "}";
  }
  if (value.wholeRegister && !format) return RegisterValue(*value.wholeRegister, value.bits);
  return Formatted(format, value.type, value.bits);
}

namespace {

// "/x EXPRESSION" -> 'x' and "EXPRESSION"; the count of x/N too.
bool SplitFormat(const std::string &arguments, char *format, uint32_t *count, std::string *rest,
                 std::string *error) {
  *rest = arguments;
  // Without a slash this succeeds and leaves *format and *count untouched, so callers set their
  // defaults beforehand. "/8x a[2]" gives count 8, format 'x' and the rest "a[2]".
  if (arguments.empty() || arguments[0] != '/') return true;
  size_t end = arguments.find_first_of(" \t");
  std::string written = arguments.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  *rest = end == std::string::npos ? "" : Trimmed(arguments.substr(end));
  size_t digits = 0;
  while (digits < written.size() && std::isdigit(static_cast<unsigned char>(written[digits]))) ++digits;
  if (digits > 0) {
    std::optional<uint32_t> n = ParseUnsigned(written.substr(0, digits));
    // A null count marks a command that takes no count, so "print/4x" is refused while "x/4x" is
    // accepted. A count of 0 is refused too, which Examine needs when it subtracts 1.
    if (!n || *n == 0 || !count) {
      *error = "'" + written + "' is not a format";
      return false;
    }
    *count = *n;
  }
  std::string letters = written.substr(digits);
  if (letters.size() > 1 || (letters.size() == 1 && std::string("uifx").find(letters[0]) == std::string::npos)) {
    *error = "'" + written + "' is not a format (u, i, f or x)";
    return false;
  }
  if (!letters.empty()) *format = letters[0];
  return true;
}

}  // namespace

void DebugSession::PrintValue(const std::string &arguments) {
  char format = 0;
  std::string expression, error;
  if (!SplitFormat(arguments, &format, nullptr, &expression, &error)) {
    Print("print: " + error + "\n");
    return;
  }
  if (expression.empty()) {
    Print("print: say what: print EXPRESSION (u[x] + 1, a[3], a[0..9], $pc)\n");
    return;
  }
  ExpressionResult result = Evaluate(expression);
  if (!result.value) {
    Print("print: " + result.error +
          (program_.info.variables.empty() && result.error.starts_with("no variable")
               ? " (no variable names known: use rN for register N)"
               : "") +
          "\n");
    return;
  }
  Print(expression + " = " + ValueString(*result.value, format) + "\n");
}

// Unlike watch, an expression that cannot be computed now is kept and shows its error. Before the
// program starts it is noted without being evaluated.
void DebugSession::Display(const std::string &arguments) {
  if (arguments.empty()) {
    if (phase_ == Phase::Stopped) ShowDisplays();
    return;
  }
  displays_.push_back({nextDisplay_++, arguments});
  if (phase_ == Phase::Stopped) {
    ExpressionResult result = Evaluate(arguments);
    Print(std::to_string(displays_.back().number) + ": " + arguments + " = " +
          (result.value ? ValueString(*result.value) : "(" + result.error + ")") + "\n");
  } else {
    Print("display " + std::to_string(displays_.back().number) + ": " + arguments + "\n");
  }
}

void DebugSession::Undisplay(const std::string &arguments) {
  if (arguments.empty()) {
    displays_.clear();
    Print("deleted all displays\n");
    return;
  }
  std::optional<uint32_t> number = ParseUnsigned(arguments);
  // Displays are numbered by their own counter, apart from breakpoints. erase_if returns how many
  // it removed, which chooses the message.
  auto removed = std::erase_if(displays_, [&](const DisplayItem &d) { return number && d.number == int(*number); });
  Print(removed ? "deleted display " + arguments + "\n" : "undisplay: no display " + arguments + "\n");
}

void DebugSession::Examine(const std::string &arguments) {
  char format = 0;
  uint32_t count = 1;
  std::string expression, error;
  if (!SplitFormat(arguments, &format, &count, &expression, &error)) {
    Print("x: " + error + "\n");
    return;
  }
  if (expression.empty()) {
    Print("x: say which array: x/N ARRAY or x/N ARRAY[FIRST]\n");
    return;
  }
  // x/N a[k] is print a[k..k+N-1]; x/N a starts at element 0.
  std::string base = expression, first = "0";
  // Splits "a[3]" into the base "a" and the first index "3". A bracket right after u, i or f is
  // left alone, because u[a] reads a variable: "x/4 u[a]" keeps the base "u[a]" and starts at
  // element 0.
  if (expression.back() == ']') {
    size_t open = expression.rfind('[');
    if (open != std::string::npos && open > 0 && expression[open - 1] != 'u' && expression[open - 1] != 'i' &&
        expression[open - 1] != 'f') {
      base = expression.substr(0, open);
      first = expression.substr(open + 1, expression.size() - open - 2);
    }
  }
  ExpressionResult start = Evaluate(first);
  if (!start.value) {
    Print("x: " + start.error + "\n");
    return;
  }
  const uint32_t from = start.value->bits;
  // Computed in 64 bits so that an overrun shows: from 4294967295 with count 2 gives 4294967296,
  // which is refused, where 32 bits would wrap to 0. The end is inclusive, so from 2 with count 4
  // reads elements 2 to 5.
  const uint64_t to = uint64_t(from) + count - 1;
  if (to > UINT32_MAX) {
    Print("x: the elements run past the largest index\n");
    return;
  }
  // Written back as a range expression, so the evaluator does the reading and its checks.
  const std::string range = base + "[" + std::to_string(from) + ".." + std::to_string(to) + "]";
  ExpressionResult result = Evaluate(range);
  if (!result.value) {
    Print("x: " + result.error + "\n");
    return;
  }
  Print(range + " = " + ValueString(*result.value, format) + "\n");
}

void DebugSession::SetVariable(const std::string &arguments) {
  CommandLine words = SplitCommandLine(arguments);
  if (words.word != "var" && words.word != "variable") {
    Print("set: say 'set var TARGET = EXPRESSION'\n");
    return;
  }
  std::string error = Assign(words.arguments);
  if (!error.empty()) {
    Print("set var: " + error + "\n");
    return;
  }
  // Reads the target back from the cpu and does not repeat the value given, so the user sees what
  // the register now holds.
  const std::string target = Trimmed(words.arguments.substr(0, words.arguments.find('=')));
  ExpressionResult now = Evaluate(target);
  Print(target + " = " + (now.value ? ValueString(*now.value) : now.error) + "\n");
}

// Returns "" on success and the reason otherwise. The value is computed completely before the
// register is written, so a bad expression changes nothing.
std::string DebugSession::Assign(const std::string &text) {
  Assignment assignment = EvaluateAssignment(text, Scope());
  if (!assignment.target) return assignment.error;
  if (ORBEL_setregisters(cpu_, assignment.target->number, 1, &assignment.value.bits) == 0)
    return "the register cannot be changed while the program runs";
  return "";
}

// A compiler temporary is marked as such and its name is left out; a register without a variable
// is just "r5".
std::string DebugSession::RegisterName(uint32_t number) const {
  const VariableName *variable = program_.info.VariableOf(number);
  if (variable && variable->temporary) return "r" + std::to_string(number) + " (temporary)";
  return "r" + std::to_string(number) + (variable ? " " + variable->name : "");
}

void DebugSession::Registers(const std::string &arguments) {
  const bool all = arguments == "all";
  if (!arguments.empty() && !all) {
    Print("regs: say 'regs' or 'regs all'\n");
    return;
  }
  ORBEL_cpustate state{};
  ORBEL_getstate(cpu_, &state);
  // Works in whatever phase the program is in, since it reads the cpu's state without asking for a
  // stop.
  std::string text = "pc " + program_.Location(state.pc) + "\n";
  text += "compared value " + ValueColumns(state.compareValue) + "\n";
  // 64 bits: a register number near the top of 32 bits plus one must not
  // wrap to 0.
  uint64_t count = program_.declaredRegisters;
  for (const VariableName &variable : program_.info.variables)
    count = std::max<uint64_t>(count, uint64_t(variable.registerNumber) + 1);
  // The highest register in use, declared or named, limited to those the cpu has. With 4 declared
  // and a variable in register 9 the count is 10.
  count = std::min<uint64_t>(count, state.registerCount);
  const uint32_t shown = static_cast<uint32_t>(std::min<uint64_t>(count, kMaxRegistersShown));
  std::vector<uint32_t> values(shown);
  if (shown > 0) ORBEL_getregisters(cpu_, 0, shown, values.data());
  std::vector<uint32_t> rows;
  uint32_t hidden = 0;
  for (uint32_t k = 0; k < shown; ++k) {
    const VariableName *variable = program_.info.VariableOf(k);
    // Temporaries are counted as they are left out, so that the note at the end can say how many
    // there are.
    if (variable && variable->temporary && !all) ++hidden;
    else rows.push_back(k);
  }
  size_t width = 0;
  for (uint32_t k : rows) width = std::max(width, RegisterName(k).size());
  const bool stopped = phase_ == Phase::Stopped;
  for (uint32_t k : rows) {
    std::string name = RegisterName(k);
    name.resize(width, ' ');
    // Marked when the variable has no valid value at this pc; what the register holds then may
    // belong to something else.
    const bool gap = stopped && program_.info.VariableOf(k) && program_.info.InGap(k, state.pc);
    text += name + "  " + (gap ? std::string("<optimized out>") : RegisterValue(k, values[k])) + "\n";
  }
  std::string removed;
  for (const VariableName &variable : program_.info.variables)
    if (variable.optimizedOut && !variable.temporary) removed += (removed.empty() ? "" : ", ") + variable.name;
  if (!removed.empty()) text += "optimized out: " + removed + "\n";
  if (hidden > 0) text += "(" + Plural(hidden, "compiler temporary") + "; regs all shows them)\n";
  if (count > shown)
    text += "(" + std::to_string(count - shown) + " more registers; print u[rN] shows any)\n";
  Print(text);
}

void DebugSession::Stack(const std::string &) {
  ORBEL_cpustate state{};
  ORBEL_getstate(cpu_, &state);
  std::string text;
  // The two stacks differ in how an entry is shown: a return address gets its location, a data
  // value the neutral columns.
  for (int32_t which : {ORBEL_STACK_CALL, ORBEL_STACK_DATA}) {
    const bool call = which == ORBEL_STACK_CALL;
    const uint32_t depth = call ? state.callDepth : state.dataDepth;
    text += std::string(call ? "call stack" : "data stack") + ": " +
            (depth == 0 ? std::string("empty") : Plural(depth, call ? "return address" : "value") + ", top first") +
            "\n";
    std::vector<uint32_t> values(std::min(depth, kMaxStackShown));
    // The runtime may deliver fewer entries than asked for, so the loop below goes by what it
    // returned. An empty stack is not asked at all.
    int32_t got = values.empty() ? 0 : ORBEL_getstack(cpu_, which, static_cast<uint32_t>(values.size()), values.data());
    for (int32_t k = 0; k < got; ++k)
      text += "  #" + std::to_string(k) + "  " +
              (call ? "return to " + program_.Location(values[k]) : ValueColumns(values[k])) + "\n";
    if (depth > values.size()) text += "  (" + std::to_string(depth - values.size()) + " more)\n";
  }
  Print(text);
}

uint32_t DebugSession::ProcedureEnd(uint32_t entry) const {
  // A procedure runs on to the first ret, jmp or exit that no jump from
  // within it passes.
  uint32_t furthest = entry;
  // With the entry at 10, a jump at 14 to 30 raises furthest to 30, so a ret at 20 is passed and a
  // ret at 34 ends the procedure. Code without such an instruction runs to the end of the program.
  for (size_t k = program_.IndexAt(entry); k < program_.instructions.size(); ++k) {
    const orbelrt::DecodedInstruction &instruction = program_.instructions[k];
    const char *mnemonic = orbelrt::OpcodeMnemonic(instruction.opcode);
    const std::string name = mnemonic ? mnemonic : "";
    // Calls are left out because their targets are other procedures, which would stretch this one
    // over them. A jmp's own target is counted before the test below, so a jump forward does not
    // end the procedure.
    if (name != "call")
      for (int operand = 0; operand < instruction.count && operand < 3; ++operand)
        if (OperandText(instruction.form, operand, instruction.operands[operand]).starts_with("l["))
          furthest = std::max(furthest, instruction.operands[operand]);
    if ((name == "ret" || name == "jmp" || name == "exit") && instruction.address >= furthest)
      return instruction.address + instruction.size;
  }
  return program_.codeLength;
}

// Prefers a procedure's name, then another label at the address, and makes up a name like "l_40"
// when there is neither.
std::string DebugSession::ProcedureName(uint32_t entry) const {
  if (const LabelName *label = program_.info.ProcedureAt(entry)) return label->name;
  for (const LabelName &label : program_.info.labels)
    if (label.address == entry) return label.name;
  return "l_" + std::to_string(entry);
}

// Rebuilds the calls from return addresses, as the stack holds nothing else about them. With pc 80
// and returns 50 and 20, frame 0 is at 80 in the procedure called just before 50, frame 1 at 50 in
// the one called just before 20, and frame 2 at 20 on the top level. An empty procedure name
// stands for the top level.
std::vector<StackFrame> DebugSession::Frames(uint32_t limit) {
  std::vector<StackFrame> frames;
  ORBEL_cpustate state{};
  if (ORBEL_getstate(cpu_, &state) == 0 || limit == 0) return frames;
  // One more return address than frames shown below the first: the last
  // one shown needs the call above it for its procedure's name.
  const uint32_t depth = std::min(state.callDepth, limit);
  std::vector<uint32_t> returns(depth);
  if (!returns.empty()) ORBEL_getstack(cpu_, ORBEL_STACK_CALL, depth, returns.data());
  // The procedure a frame is in: the target of the call before the return
  // address of the frame above it.
  auto calledAt = [&](uint32_t returnAddress) -> std::string {
    size_t index = program_.IndexAt(returnAddress);
    // Without an instruction that starts exactly at the return address, and another before it, the
    // call cannot be found and the name is "?".
    if (index == 0 || program_.instructions.empty() || program_.instructions[index].address != returnAddress)
      return "?";
    const orbelrt::DecodedInstruction &call = program_.instructions[index - 1];
    return IsCall(&call) ? ProcedureName(call.operands[0]) : "?";
  };
  frames.push_back({returns.empty() ? "" : calledAt(returns[0]), state.pc});
  for (size_t k = 0; k + 1 < returns.size(); ++k) frames.push_back({calledAt(returns[k + 1]), returns[k]});
  // The outermost frame is the top level when the whole stack was read.
  if (!returns.empty() && depth == state.callDepth) frames.push_back({"", returns.back()});
  return frames;
}

// Valid numbers run from 0 to the call depth, one more than there are return addresses. The
// parameter is signed and 64 bits wide so that down past frame 0 arrives as a negative number and
// up cannot wrap.
void DebugSession::SelectFrame(int64_t frame) {
  if (!RequireStopped()) return;
  ORBEL_cpustate state{};
  ORBEL_getstate(cpu_, &state);
  if (frame < 0 || frame > int64_t(state.callDepth)) {
    Print(frame < 0 ? "already at the innermost frame\n"
                    : "no frame " + std::to_string(frame) + " (the outermost is " + std::to_string(state.callDepth) +
                          ")\n");
    return;
  }
  selectedFrame_ = static_cast<uint32_t>(frame);
  // Naming frame N takes the return address one place further out, so more than N addresses are
  // read; the bound on the index below covers a stack that gave fewer frames.
  const std::vector<StackFrame> frames = Frames(selectedFrame_ + 2);
  const StackFrame &shown = frames[std::min<size_t>(selectedFrame_, frames.size() - 1)];
  std::string text = "#" + std::to_string(selectedFrame_) + "  " +
                     (shown.procedure.empty() ? "(top level)" : shown.procedure) +
                     (selectedFrame_ == 0 ? " at " : " returns to ") + program_.Location(shown.address) + "\n";
  const int line = program_.info.LineOf(shown.address);
  if (std::optional<std::string> source = line > 0 ? program_.SourceLine(line) : std::nullopt)
    text += std::to_string(line) + "  " + *source + "\n";
  Print(text);
}

namespace {

// The count of up and down: 1 without one; nullopt for anything but a number.
std::optional<uint32_t> FrameCount(const std::string &arguments) {
  // The default is given here so that a plain up or down moves by one, while bad text gives
  // nullopt and a message.
  if (arguments.empty()) return 1;
  return ParseUnsigned(arguments);
}

}  // namespace

void DebugSession::Frame(const std::string &arguments) {
  if (arguments.empty()) {
    // Shows the selected frame again without changing the selection.
    SelectFrame(selectedFrame_);
    return;
  }
  std::optional<uint32_t> number = ParseUnsigned(arguments);
  if (!number) Print("frame: '" + arguments + "' is not a frame number\n");
  else SelectFrame(*number);
}

void DebugSession::Up(const std::string &arguments) {
  std::optional<uint32_t> count = FrameCount(arguments);
  if (!count) Print("up: '" + arguments + "' is not a number\n");
  else SelectFrame(int64_t(selectedFrame_) + *count);
}

// The subtraction is done in 64 bits: from frame 1, "down 3" gives -2, which SelectFrame reports
// as already innermost and keeps the selection.
void DebugSession::Down(const std::string &arguments) {
  std::optional<uint32_t> count = FrameCount(arguments);
  if (!count) Print("down: '" + arguments + "' is not a number\n");
  else SelectFrame(int64_t(selectedFrame_) - *count);
}

void DebugSession::Backtrace(const std::string &) {
  if (!RequireStopped()) return;
  std::vector<StackFrame> frames = Frames(kMaxStackShown + 2);
  std::string text;
  // Shows the current frame and up to ten callers. At a call depth of 20 there are 21 frames: 11
  // are shown and the last line says 10 more.
  const size_t shown = std::min<size_t>(frames.size(), kMaxStackShown + 1);
  for (size_t k = 0; k < shown; ++k)
    text += "#" + std::to_string(k) + "  " + (frames[k].procedure.empty() ? "(top level)" : frames[k].procedure) +
            (k == 0 ? " at " : " returns to ") + program_.Location(frames[k].address) + "\n";
  ORBEL_cpustate state{};
  ORBEL_getstate(cpu_, &state);
  if (uint64_t(state.callDepth) + 1 > shown)
    text += "(" + std::to_string(uint64_t(state.callDepth) + 1 - shown) + " more frames)\n";
  Print(text);
}

// Prints the lines first to last, both included, and ends early where the source does. Numbers are
// padded to the width of the last one. A marked line of 0 marks nothing, since lines count from 1.
void DebugSession::ListLines(int first, int last, int marked) {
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

// Both bounds are indexes of existing instructions and are included, so the program must not be
// empty. UINT32_MAX as the marked address means no arrow.
void DebugSession::ListInstructions(size_t first, size_t last, uint32_t marked) {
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

// Lists source lines when the source is there, otherwise instructions. listNext_ is a line number
// in the first case and an instruction index in the second, with 0 for no listing to go on from.
// An argument takes precedence over it.
void DebugSession::List(const std::string &arguments) {
  const bool running = phase_ == Phase::Stopped;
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
    // Subtracting at most middle itself keeps the unsigned index from wrapping: middle 20 starts
    // at 15, middle 3 at 0.
    size_t first = listNext_ > 0 && !center ? static_cast<size_t>(listNext_)
                                            : middle - std::min<size_t>(middle, kListLines / 2);
    if (first >= program_.instructions.size()) {
      Print("no more instructions\n");
      return;
    }
    size_t last = std::min(first + kListLines - 1, program_.instructions.size() - 1);
    ListInstructions(first, last, running ? pc : UINT32_MAX);
    listNext_ = static_cast<int>(last + 1);
    return;
  }
  const int lineCount = program_.SourceLineCount();
  int first;
  if (center) first = std::max<int>(1, static_cast<int>(std::min<uint32_t>(*center, 0x7FFFFFFF)) - kListLines / 2);
  else if (listNext_ > 0) first = listNext_;
  else first = currentLine > 0 ? std::max(1, currentLine - kListLines / 2) : 1;
  if (first > lineCount || (center && *center > static_cast<uint32_t>(lineCount))) {
    Print("line " + (center ? std::to_string(*center) : std::to_string(first)) + " is past the end of the source (" +
          Plural(lineCount, "line") + ")\n");
    return;
  }
  const int last = std::min(lineCount, first + kListLines - 1);
  ListLines(first, last, currentLine);
  // After the last line this is past the end, so a repeated list says so instead of starting over.
  listNext_ = last + 1;
}

void DebugSession::Disassemble(const std::string &arguments) {
  if (program_.instructions.empty()) {
    Print("the program has no instructions\n");
    return;
  }
  const bool running = phase_ == Phase::Stopped;
  uint32_t address = running ? Pc() : 0;
  if (!arguments.empty()) {
    std::optional<uint32_t> found = LocationOf("disassemble", arguments);
    if (!found) return;
    address = *found;
  } else if (!running && !RequireStopped()) {
    return;
  }
  // The procedure around the address, or the stretch of top-level code
  // between procedures.
  uint32_t begin = 0, end = program_.codeLength;
  std::string name = "the top level";
  for (const LabelName &label : program_.info.labels) {
    if (!label.procedure) continue;
    const uint32_t procedureEnd = ProcedureEnd(label.address);
    if (label.address <= address && address < procedureEnd) {
      begin = label.address;
      end = procedureEnd;
      name = label.name;
      break;
    }
    if (procedureEnd <= address) begin = std::max(begin, procedureEnd);
    else if (label.address > address) end = std::min(end, label.address);
  }
  // The end is exclusive, so end - 1 is the address that belongs to the last instruction shown.
  size_t first = program_.IndexAt(begin), last = program_.IndexAt(end - 1);
  Print("instructions of " + name + ", addresses " + std::to_string(begin) + " to " + std::to_string(end - 1) + ":\n");
  ListInstructions(first, last, running ? Pc() : UINT32_MAX);
}

void DebugSession::Help(const std::string &) {
  std::string text;
  for (const DebugCommand &command : kCommands) {
    std::string usage = command.usage;
    if (command.name.alias) usage += " (" + std::string(command.name.alias) + ")";
    // Pads the usage to a common column, with at least two blanks after one that is longer than
    // the column.
    usage.resize(std::max<size_t>(usage.size() + 2, 46), ' ');
    text += "  " + usage + command.help + "\n";
  }
  // The names are written out by hand, so this sentence has to follow the repeats flags in
  // kCommands.
  text += "An empty line repeats step, next, stepi, nexti, until, continue and list. Ctrl-C pauses a running "
          "program.\n";
  Print(text);
}

// Sets the flag and nothing more; Execute returns false because of it, and the destructor frees
// the cpu.
void DebugSession::Quit(const std::string &) { quit_ = true; }

}  // namespace orbeltool
