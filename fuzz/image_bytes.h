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

namespace orbelfuzz {

// The image a runtime fuzz input stands for. Byte 0 chooses how the rest
// becomes one, so that mutations reach the validator and the instruction
// handlers rather than stopping at the header or at inflate:
//   0  the rest is the image itself
//   1  bytes 1-2 are the register count, the rest a raw instruction stream
//   2  the same, with the stream compressed into the payload
//   3  bytes 1-2 are the register count, the rest is synthesised into
//      well-formed instructions (raw or compressed by bit 7 of byte 0)
std::vector<uint8_t> ImageFromInput(const uint8_t *data, size_t size);

// The register files the state-comparing targets run: every load fills
// the whole file and every stop compares it, so that beyond a few thousand
// registers (which only the bytes of a header can ask for; no engine treats
// a larger file differently) the register file, not the program, took most
// of each input's time; fuzz_runtime still loads any size.
constexpr uint32_t kMaxComparedRegisters = 1u << 12;

// FNV-1a of the bytes: the seed of choices drawn from an input.
uint64_t HashBytes(const uint8_t *data, size_t size);

// A small deterministic generator for choices drawn from an input.
struct Choices {
  uint64_t state;
  uint64_t Next() {  // splitmix64
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t Below(uint64_t bound) { return bound == 0 ? 0 : Next() % bound; }
};

}  // namespace orbelfuzz
