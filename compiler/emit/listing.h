// The assembly listing of the CommandList.
#pragma once

#include <cstdint>
#include <string>

#include "command.h"
#include "source_lines.h"

namespace orbelc {

// The listing text: a "var" line naming the registers r0..rN-1, then each
// source line as a "# " comment before its first Command, label lines
// "l_<address>:" and instructions with one blank after every operand. Every
// line ends with a lone carriage return.
// `sourceLines` are the lines the commands' line numbers count.
std::string BuildListing(const CommandList &commands, const SourceLines &sourceLines, int32_t registerCount);

}  // namespace orbelc
