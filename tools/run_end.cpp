/*
 * Translates the runtime's reason for a stop into a shell status and a message. Normal ends and
 * `exit N` are settled first, and the remaining reasons are looked up in a table.
 */
#include "run_end.h"

#include "compile_source.h"
#include "exit_status.h"

namespace orbeltool {
namespace {

// What each stop by the runtime is called in the message, and the status
// it gives (docs/cli.md lists them).
struct StopText {
  int32_t reason;
  const char *text;
  int status;
};

constexpr StopText kStops[] = {
    {ORBEL_END_CALL_STACK_FULL, "call stack full", kExitProgramStopped},
    {ORBEL_END_DATA_STACK_FULL, "data stack full", kExitProgramStopped},
    {ORBEL_END_BUDGET, "instruction budget used up", kExitProgramStopped},
    {ORBEL_END_BREAKPOINT, "breakpoint", kExitProgramStopped},
    {ORBEL_END_PAUSED, "paused", kExitProgramStopped},
    {ORBEL_END_RESET, "reset", kExitProgramStopped},
    {ORBEL_END_TRAP, "trap", kExitTrap},
    {ORBEL_END_MEMORY_LIMIT, "memory limit reached", kExitMemoryLimit},
    {ORBEL_END_EMPTY_RET, "ret with an empty call stack", kExitEmptyRet},
};

}  // namespace

std::string PlaceOf(uint32_t address, const std::string &name, const std::vector<uint32_t> &lineMap) {
  const int line = LineOfAddress(lineMap, address);
  // A line of 0 or less means that the map has no line for the address.
  return line > 0 ? name + ":" + std::to_string(line) : name;
}

RunEndReport ReportRunEnd(const ORBEL_runinfo &info, const std::string &name, const std::vector<uint32_t> &lineMap) {
  if (info.reason == ORBEL_END_PROGRAM || info.reason == ORBEL_END_NONE) return {};
  // Keeps the low eight bits: exit 300 gives 44, and exit 256 gives 0.
  if (info.reason == ORBEL_END_EXIT) return {static_cast<int>(info.exitValue & 0xFFu), ""};
  std::string what = "ended for an unknown reason";
  int status = kExitProgramStopped;
  // A reason that the table does not hold keeps the text and status set above, so it still ends
  // with a message.
  for (const StopText &stop : kStops)
    if (stop.reason == info.reason) {
      what = stop.text;
      status = stop.status;
    }
  // A trap says its code: "trap 3".
  if (info.reason == ORBEL_END_TRAP) what.append(" ").append(std::to_string(info.exitValue));
  // For example "a.orb:12: stopped: trap 3 at address 40".
  return {status, PlaceOf(info.pc, name, lineMap) + ": stopped: " + what + " at address " + std::to_string(info.pc)};
}

}  // namespace orbeltool
