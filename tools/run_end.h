// How `orbel run` reports the end of a run the program itself brought about:
// the exit status the shell gets and the message on standard error.
#pragma once

#include <orbel/orbelrt_ext.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orbeltool {

struct RunEndReport {
  int status = 0;
  std::string message;  // one line for standard error, "" when there is nothing to say
};

// End of program: 0. `exit N`: N modulo 256, silently. A stop by the runtime:
// "NAME:LINE: stopped: call stack full at address PC" (no LINE when the line
// map has none for PC) and the stop's status: kExitProgramStopped for a
// full stack, kExitTrap for "trap CODE", kExitMemoryLimit.
RunEndReport ReportRunEnd(const ORBEL_runinfo &info, const std::string &name, const std::vector<uint32_t> &lineMap);

// "NAME:LINE" of an address, or NAME where the line map has no line for it.
std::string PlaceOf(uint32_t address, const std::string &name, const std::vector<uint32_t> &lineMap);

}  // namespace orbeltool
