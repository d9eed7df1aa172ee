// Entry of the optimizer: rewrites the CommandList in place until no pass
// finds anything more to do.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "command.h"

namespace orbelc {

// Builds the process-wide rule table (once); called at library load.
void BuildRuleTable();

// What the optimizer did to the program's registers, for hosts that show
// registers by the names of the source (debuggers).
struct RegisterTracking {
  // Each entry names a register of the program before optimizing (or is
  // -1); after each run it holds that register's number in the program as
  // it is now, or -1 once no instruction uses the register any more.
  std::vector<int32_t> renumbering;
  // Writes the optimizer removed from registers it kept: by the command
  // that now stands where the write was (null: the end of the program),
  // the registers written there (current numbers). From that command until
  // the next write of the register, the register does not hold the value
  // the source gives it at that point.
  std::unordered_map<const Command *, std::vector<uint32_t>> removedWrites;
};

// Runs the optimizer driver on the commands and returns the register count
// of the renumbered registers, which replaces the program's variable count.
// When `iterations` is given, it receives the number of times the passes
// ran (1 when the first round finds nothing to do). `tracking`, when given,
// follows the registers through the run.
int32_t RunOptimizer(CommandList &commands, int *iterations = nullptr, RegisterTracking *tracking = nullptr);

// The register operands a command writes; returns how many (0 to 3).
int WrittenRegisters(const Command &command, uint32_t (&registers)[3]);

}  // namespace orbelc
