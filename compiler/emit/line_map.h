// The line map: the byte address and source line of every instruction the
// emitter writes, so that a host can name the source line of any pc.
#pragma once

#include <cstdint>
#include <vector>

#include "command.h"

namespace orbelc {

// (address, line) pairs, flattened, in address order: one pair per Command
// that the instruction stream holds (label commands give none), at the
// address it has in the stream.
std::vector<uint32_t> BuildLineMap(const CommandList &commands);

}  // namespace orbelc
