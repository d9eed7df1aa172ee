#include "trace_run.h"

#include <orbel/orbelrt_ext.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "orbel/instruction_rows.h"
#include "debug_program.h"
#include "disassemble.h"
#include "value_text.h"

namespace orbeltool {
namespace {

// The type letter of a register operand ("u[r3]" -> 'u').
char TypeOf(const orbelrt::DecodedInstruction &instruction, int k) {
  std::string text = OperandText(instruction.form, k, instruction.operands[k]);
  return text.size() > 2 && text[1] == '[' && text[2] == 'r' ? text[0] : 0;
}

// "u[r0] = 5, u[r1] = 7" for the registers the instruction wrote, in the
// type of the form, except that itf always leaves a float and fti an integer.
std::string WrittenText(ORBEL_cpu *cpu, const orbelrt::DecodedInstruction &instruction) {
  const char *mnemonic = orbelrt::OpcodeMnemonic(instruction.opcode);
  const bool toFloat = mnemonic && std::strcmp(mnemonic, "itf") == 0;
  const bool toInteger = mnemonic && std::strcmp(mnemonic, "fti") == 0;
  std::string text;
  for (int k = 0; k < instruction.count && k < 3; ++k) {
    const bool wrote = orbelisa::WritesOperand(instruction.opcode, instruction.form, k);
    char type = TypeOf(instruction, k);
    if (type != 0 && toFloat) type = 'f';
    if (type == 'f' && toInteger) type = 'i';
    uint32_t value = 0;
    if (!wrote || type == 0 || ORBEL_getregisters(cpu, instruction.operands[k], 1, &value) == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::string(1, type) + "[r" + std::to_string(instruction.operands[k]) + "] = " + ValueText(type, value);
  }
  return text;
}

// Width of the location column: the longest "prog.orb:N" of the program.
size_t LocationWidth(const DebugInfo &info) {
  size_t width = 0;
  for (const auto &entry : info.lines) width = std::max(width, info.Where(entry.first).size());
  return width;
}

std::string TraceLine(const DebugProgram &program, size_t locationWidth, ORBEL_cpu *cpu,
                      const orbelrt::DecodedInstruction &instruction) {
  char address[16];
  std::snprintf(address, sizeof address, "%6u  ", instruction.address);
  std::string line = address;
  if (locationWidth > 0) {
    std::string where = program.info.Where(instruction.address);
    where.resize(std::max(where.size(), locationWidth), ' ');
    line += where + "  ";
  }
  std::string code = InstructionText(instruction);
  std::string written = WrittenText(cpu, instruction);
  if (!written.empty()) {
    code.resize(std::max<size_t>(code.size() + 2, 30), ' ');
    code += written;
  }
  return line + code + "\n";
}

bool IsMnemonic(const orbelrt::DecodedInstruction &instruction, const char *name) {
  const char *mnemonic = orbelrt::OpcodeMnemonic(instruction.opcode);
  return mnemonic != nullptr && std::strcmp(mnemonic, name) == 0;
}

// Watches the rest of a run for --stats: the count of instructions and the
// deepest stacks, exactly, at close to the engine's speed. A stack grows
// only by `call` (call stack) and `push` (data stack), one value at a time,
// so:
//   - while both stacks are well below their deepest so far (by k values),
//     the next k instructions cannot make a new deepest: they run on the
//     worker with a budget of k;
//   - otherwise the run goes on the worker with breakpoints at every call
//     and push, and each one reached is single-stepped here, with a burst
//     of instructions after it: a stop of the worker costs as much as many
//     single steps, so the burst grows while the worker runs stop soon after
//     they start (a loop that pushes often) and shrinks while they run long.
// The instructions of a worker run are counted by the budget. A ret that
// stops the run on an empty call stack is counted only where the run ends
// there: where it goes on, the ret runs again and is counted then. Returns
// as ObserveRun does; budget and breakpoints are removed on return.
class StackWatch {
 public:
  StackWatch(ORBEL_cpu *cpu, const DebugProgram &program, RunStats *stats) : cpu_(cpu), stats_(stats) {
    for (const orbelrt::DecodedInstruction &instruction : program.instructions)
      if (IsMnemonic(instruction, "call") || IsMnemonic(instruction, "push")) growers_.push_back(instruction.address);
  }

  bool Run(const std::function<bool()> &keepGoing, const std::function<bool(uint32_t)> &goOnAfterEmptyRet) {
    bool ended = false;
    for (;;) {
      if (!keepGoing()) break;
      ORBEL_cpustate state{};
      ORBEL_getstate(cpu_, &state);
      if (state.pc >= state.codeLength) break;  // the start that follows ends the run
      const uint64_t slack = std::min(stats_->deepestCallStack - std::min(state.callDepth, stats_->deepestCallStack),
                                      stats_->deepestDataStack - std::min(state.dataDepth, stats_->deepestDataStack));
      std::optional<int32_t> end;
      if (slack >= kSlackForWorker) {
        end = RunOnWorker(slack, false, keepGoing);
      } else if (stepsLeft_ > 0 || Grows(state.pc)) {
        // A run never stops at its first instruction: a call or push there
        // is stepped.
        end = Step();
      } else {
        const uint64_t before = stats_->executed;
        end = RunOnWorker(kCountingBudget, true, keepGoing);
        const uint64_t ran = stats_->executed - before;
        burst_ = ran < 2 * burst_ ? std::min(burst_ * 2, kLongestBurst) : std::max(burst_ / 2, kShortestBurst);
        stepsLeft_ = burst_;
      }
      if (!end) break;  // keepGoing() said stop during a worker run
      if (*end == ORBEL_END_EMPTY_RET) {
        ORBEL_getstate(cpu_, &state);
        if (goOnAfterEmptyRet(state.pc)) {
          --stats_->executed;
          continue;
        }
        ended = true;
        break;
      }
      if (*end == ORBEL_END_EXIT || *end == ORBEL_END_CALL_STACK_FULL || *end == ORBEL_END_DATA_STACK_FULL ||
          *end == ORBEL_END_TRAP || *end == ORBEL_END_MEMORY_LIMIT) {
        ended = true;
        break;
      }
    }
    SetBreakpoints(false);
    ORBEL_setbudget(cpu_, 0);
    return ended;
  }

 private:
  static constexpr uint64_t kSlackForWorker = 1024;
  static constexpr uint64_t kCountingBudget = uint64_t{1} << 62;
  static constexpr uint64_t kShortestBurst = 64;
  static constexpr uint64_t kLongestBurst = 1 << 16;

  bool Grows(uint32_t pc) const { return std::binary_search(growers_.begin(), growers_.end(), pc); }

  void Record() {
    ORBEL_cpustate state{};
    ORBEL_getstate(cpu_, &state);
    stats_->deepestCallStack = std::max(stats_->deepestCallStack, state.callDepth);
    stats_->deepestDataStack = std::max(stats_->deepestDataStack, state.dataDepth);
  }

  std::optional<int32_t> Step() {
    --stepsLeft_;
    if (ORBEL_step(cpu_) == 0) return ORBEL_END_PROGRAM;
    ++stats_->executed;
    Record();
    ORBEL_runinfo info{};
    ORBEL_getruninfo(cpu_, &info);
    return info.reason;
  }

  void SetBreakpoints(bool on) {
    if (on == breakpointsOn_) return;
    for (uint32_t address : growers_) {
      if (on) ORBEL_setbreakpoint(cpu_, address);
      else ORBEL_clearbreakpoint(cpu_, address);
    }
    breakpointsOn_ = on;
  }

  // nullopt when keepGoing() said stop: the run then goes on, as a plain one.
  std::optional<int32_t> RunOnWorker(uint64_t budget, bool breakpoints, const std::function<bool()> &keepGoing) {
    SetBreakpoints(breakpoints);
    ORBEL_setbudget(cpu_, budget);
    ORBEL_runinfo info{};
    ORBEL_getruninfo(cpu_, &info);
    if (info.state == ORBEL_STATE_PAUSED) ORBEL_resume(cpu_);
    else ORBEL_start(cpu_);
    while (ORBEL_wait(cpu_, 20) == 0) {
      if (keepGoing()) continue;
      // Let the run go on without the watch, for the caller to stop it.
      ORBEL_pause(cpu_);
      ORBEL_getruninfo(cpu_, &info);
      stats_->executed += info.executed;
      SetBreakpoints(false);
      ORBEL_setbudget(cpu_, 0);
      ORBEL_resume(cpu_);
      return std::nullopt;
    }
    ORBEL_getruninfo(cpu_, &info);
    stats_->executed += info.executed;
    Record();
    return info.reason;
  }

  ORBEL_cpu *cpu_;
  RunStats *stats_;
  std::vector<uint32_t> growers_;  // addresses of every call and push, ascending
  bool breakpointsOn_ = false;
  uint64_t stepsLeft_ = 0;
  uint64_t burst_ = kShortestBurst;
};

}  // namespace

std::optional<int64_t> ParseTraceLimit(bool given, const std::string &value) {
  if (!given) return 0;
  // A bare --trace: CLI11 gives the flag's default value, "true" (or "all"
  // when the flag is declared as --trace{all}).
  if (value == "true" || value == "all") return -1;
  int64_t lines = 0;
  auto result = std::from_chars(value.data(), value.data() + value.size(), lines);
  if (value.empty() || result.ec != std::errc() || result.ptr != value.data() + value.size() || lines <= 0)
    return std::nullopt;
  return lines;
}

bool ObserveRun(const ObserveOptions &options, ORBEL_cpu *cpu, const std::vector<uint8_t> &image,
                const DebugInfo &info, const std::function<bool()> &keepGoing,
                const std::function<bool(uint32_t)> &goOnAfterEmptyRet, RunStats *stats) {
  if (!options.Active()) return false;
  DebugProgram program;
  program.image = image;
  program.info = info;
  orbelrt::LoadedImage loaded = orbelrt::ReadImage(image.data(), image.size());
  program.instructions = orbelrt::DecodeStream(loaded.stream.data(), loaded.stream.size());
  program.codeLength = static_cast<uint32_t>(loaded.stream.size());
  const size_t locationWidth = LocationWidth(program.info);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  uint64_t traced = 0;
  bool ended = false;
  std::string buffer;  // trace lines, written in blocks (at a terminal, each at once)
  const size_t flushAt = isatty(STDERR_FILENO) == 1 ? 1 : size_t{1} << 16;
  // The traced instructions are single-stepped here.
  for (;;) {
    const bool tracing = options.trace < 0 || traced < static_cast<uint64_t>(options.trace);
    if (!tracing) break;
    if (!keepGoing()) break;
    ORBEL_cpustate state{};
    ORBEL_getstate(cpu, &state);
    // At the end of the code the start that follows ends the run at once,
    // as the end of the program.
    if (state.pc >= state.codeLength) break;
    const uint32_t pc = state.pc;
    const orbelrt::DecodedInstruction *instruction = program.At(pc);
    if (ORBEL_step(cpu) == 0) break;
    ORBEL_runinfo info{};
    ORBEL_getruninfo(cpu, &info);
    if (options.stats) {
      ++stats->executed;
      ORBEL_getstate(cpu, &state);
      stats->deepestCallStack = std::max(stats->deepestCallStack, state.callDepth);
      stats->deepestDataStack = std::max(stats->deepestDataStack, state.dataDepth);
    }
    if (instruction != nullptr) {
      buffer += TraceLine(program, locationWidth, cpu, *instruction);
      ++traced;
      if (buffer.size() >= flushAt) {
        std::fwrite(buffer.data(), 1, buffer.size(), stderr);
        buffer.clear();
      }
    }
    if (info.reason == ORBEL_END_EMPTY_RET) {
      // The trace so far goes before the caller's warning.
      std::fwrite(buffer.data(), 1, buffer.size(), stderr);
      buffer.clear();
      if (goOnAfterEmptyRet(pc)) {
        // The ret runs again after the stop, and is counted then (by the
        // watch that follows); the trace ends with it.
        if (options.stats) --stats->executed;
        break;
      }
    }
    if (info.reason != ORBEL_END_STEP) {
      // exit, a full stack or a ret on an empty call stack that ends the
      // run: the run is over (a start would go on after an exit)
      ended = true;
      break;
    }
  }
  std::fwrite(buffer.data(), 1, buffer.size(), stderr);
  std::fflush(stderr);
  if (options.stats && !ended) ended = StackWatch(cpu, program, stats).Run(keepGoing, goOnAfterEmptyRet);
  if (options.stats) stats->seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return ended;
}

std::string FormatRunStats(const RunStats &stats) {
  char text[512];
  const double rate = stats.seconds > 0 ? static_cast<double>(stats.executed) / stats.seconds : 0;
  std::snprintf(text, sizeof text,
                "instructions executed  %llu\n"
                "run time               %.6f s\n"
                "instructions/second    %.0f\n"
                "deepest call stack     %u\n"
                "deepest data stack     %u\n",
                static_cast<unsigned long long>(stats.executed), stats.seconds, rate, stats.deepestCallStack,
                stats.deepestDataStack);
  return text;
}

}  // namespace orbeltool
