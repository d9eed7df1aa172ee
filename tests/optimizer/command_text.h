// Test fixture notation for command lists: one command per line,
// "mnemonic operand, operand, ..." with u[rN], i[rN], f[rN] registers,
// l[name] (a label defined by a line "name:") or l[@N] (the address N)
// targets, and immediates whose kind follows the command's register type
// ("$" for u, "%" for i, "&" for f; "&0x..." gives raw float bits, and a
// command without registers takes "$"). Addresses and forms are computed as
// the front end computes them.
#pragma once

#include <string>
#include <vector>

#include "command.h"

namespace orbelc::testing {

CommandList ParseCommands(const std::string &text);

// One line per command: "address: mnemonic operands" (labels "address:").
std::vector<std::string> RenderCommands(const CommandList &list);

// Empty when every instruction's size is 4 + 4 × count, its form the one its
// operand kinds give, and its address the sum of the sizes before it;
// otherwise a description of the first violation.
std::string CheckInvariants(const CommandList &list);

}  // namespace orbelc::testing
