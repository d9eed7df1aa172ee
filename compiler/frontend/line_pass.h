// LoadSourceText: the line pass that turns a source text into the CommandList.
#pragma once

#include <string>
#include <string_view>

namespace orbelc {

struct LoadState;

// The text with every "\n\r", then "\r\n", then "\r" replaced by "\n".
std::string NormalizeLineEnds(std::string_view text);

// Runs the line pass on a freshly reset state: fills sourceLines and the
// CommandList, resolves labels. 1 on success; 0 with lastError set and the
// CommandList empty on failure. The label fixups are emptied either way.
int LoadSourceText(LoadState &state, std::string_view text);

}  // namespace orbelc
