/*
 * Turns the runtime's record of a finished run into an exit status and a message. Normal endings
 * return early and silently; other reasons are looked up in a table and placed by source line.
 */
#include "run_end.h"

#include "compile_source.h"
#include "exit_status.h"

namespace orbeltool {
namespace {

// What each stop by the runtime is called in the message.
struct StopText {
  int32_t reason;
  const char *text;
};

constexpr StopText kStops[] = {
    {ORBEL_END_CALL_STACK_FULL, "call stack full"},
    {ORBEL_END_DATA_STACK_FULL, "data stack full"},
    {ORBEL_END_BUDGET, "instruction budget used up"},
    {ORBEL_END_BREAKPOINT, "breakpoint"},
    {ORBEL_END_PAUSED, "paused"},
    {ORBEL_END_RESET, "reset"},
};

}  // namespace

RunEndReport ReportRunEnd(const ORBEL_runinfo &info, const std::string &name, const std::vector<uint32_t> &lineMap) {
  if (info.reason == ORBEL_END_PROGRAM || info.reason == ORBEL_END_NONE) return {};
  // Keeps the low eight bits: exit 300 gives 44, exit 256 gives 0.
  if (info.reason == ORBEL_END_EXIT) return {static_cast<int>(info.exitValue & 0xFFu), ""};
  // Stands when the reason is missing from kStops.
  const char *what = "ended for an unknown reason";
  for (const StopText &stop : kStops)
    if (stop.reason == info.reason) what = stop.text;
  const int line = LineOfAddress(lineMap, info.pc);
  std::string where = line > 0 ? name + ":" + std::to_string(line) : name;
  return {kExitProgramStopped, where + ": stopped: " + what + " at address " + std::to_string(info.pc)};
}

}  // namespace orbeltool
