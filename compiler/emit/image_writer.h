// Emission: the CommandList as a bytecode image, in memory or in a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frontend/command.h"

namespace orbelc {

struct CompilerState;

inline constexpr int kCompressionLevel = 9;
inline constexpr size_t kImageHeaderSize = 9;

// The instruction stream of the CommandList (label commands give no bytes).
std::vector<uint8_t> EncodeStream(const CommandList &commands);

// zlib-compresses `length` bytes into `out`; false (and `out` unspecified)
// when compression fails or does not make the block smaller.
bool CompressPayload(const uint8_t *block, size_t length, int level, std::vector<uint8_t> &out);

// The whole image: header (reserved 0, register count, unpacked size) and
// the payload, compressed when that makes it smaller.
std::vector<uint8_t> BuildImage(const CommandList &commands, int32_t registerCount);

// BCCompiler_CompileToMem: the image becomes lastImage; its length goes to
// *size (when not null). Null with "Nothing to do" when noProgram is set.
const uint8_t *CompileToMem(CompilerState &state, int32_t *size);

// BCCompiler_CompileToFile: writes the image to `path`, replacing the file.
// 0 with "Can't create file: " + path when it cannot be created or written
// completely; no partial file is left behind.
int32_t CompileToFile(CompilerState &state, const char *path);

}  // namespace orbelc
