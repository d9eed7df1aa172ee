// Emission: the CommandList as a bytecode image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "command.h"

namespace orbelc {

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

// The same image with the payload left as the raw stream (unpacked size 0).
std::vector<uint8_t> BuildRawImage(const CommandList &commands, int32_t registerCount);

}  // namespace orbelc
