// BuildLineMap: the same walk over the CommandList as the stream encoder.
#include "line_map.h"

namespace orbelc {

std::vector<uint32_t> BuildLineMap(const CommandList &commands) {
  std::vector<uint32_t> pairs;
  uint32_t address = 0;
  for (const Command &command : commands) {
    const unsigned k = command.count;
    // The encoder writes exactly the Commands with one to three operands.
    if (k < 1 || k > 3 || command.IsLabel()) continue;
    pairs.push_back(address);
    pairs.push_back(uint32_t(command.line));
    address += 4 + 4 * k;
  }
  return pairs;
}

}  // namespace orbelc
