// The assembly listing of the CommandList.
#pragma once

#include <string>

namespace orbelc {

struct CompilerState;

// The listing text: a "var" line naming the registers r0..rN-1, then each
// source line as a "# " comment before its first Command, label lines
// "l_<address>:" and instructions with one blank after every operand. Every
// line ends with a lone carriage return.
std::string BuildListing(const CompilerState &state);

// BCCompiler_GetAssembly: builds the listing into listingText.
const char *GetAssembly(CompilerState &state);

}  // namespace orbelc
