// Building images from fuzz input: a header in front of a raw or compressed
// stream, and streams synthesised from bytes so that most of them pass the
// runtime's validator and reach the instruction handlers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orbelfuzz {

// 9-byte header (reserved 0, register count, unpacked size) and the stream,
// raw, or compressed with zlib at level 9 when `compress` is set.
std::vector<uint8_t> MakeImage(uint32_t registerCount, const uint8_t *stream, size_t length, bool compress);

// Turns arbitrary bytes into a stream of well-formed instructions: each
// instruction takes 9 input bytes (operand count, opcode, form, two bytes per
// operand) and gets an opcode with a handler at that count, a form of that
// count, and, for the operands the runtime's table gives the roles of a
// register or a target, register indices below `registerCount` and targets
// at instruction starts. So the validator accepts every result.
std::vector<uint8_t> SynthesiseStream(const uint8_t *data, size_t length, uint32_t registerCount);

// Little-endian 32-bit read and write at any alignment.
uint32_t ReadU32(const uint8_t *p);
void AppendU32(std::vector<uint8_t> &out, uint32_t value);

}  // namespace orbelfuzz
