/*
 * Turns fuzz bytes into runtime images. ImageFromInput picks a mode from the first byte, then
 * passes the rest through or hands a stream to MakeImage, which puts the header in front. In the
 * synthesising mode SynthesiseStream builds that stream first, drawing on opcode lists filled at
 * program start.
 */
#include "image_bytes.h"

#include <zlib.h>

#include "byte_order.h"
#include "instruction_table.h"

namespace orbelfuzz {

uint32_t ReadU32(const uint8_t *p) { return orbelrt::LoadLittle32(p); }

void AppendU32(std::vector<uint8_t> &out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
}

std::vector<uint8_t> MakeImage(uint32_t registerCount, const uint8_t *stream, size_t length, bool compress) {
  std::vector<uint8_t> image{0};
  AppendU32(image, registerCount);
  // An empty stream stays raw, because an unpacked size of 0 marks a raw payload. A failed
  // compression falls through to the same layout.
  if (compress && length > 0) {
    uLongf packedLength = compressBound(uLong(length));
    std::vector<uint8_t> packed(packedLength);
    // packedLength goes in as the buffer's capacity and comes back as the bytes used.
    if (compress2(packed.data(), &packedLength, stream, uLong(length), 9) == Z_OK) {
      AppendU32(image, uint32_t(length));
      image.insert(image.end(), packed.begin(), packed.begin() + long(packedLength));
      return image;
    }
  }
  AppendU32(image, 0);
  image.insert(image.end(), stream, stream + length);
  return image;
}

namespace {

// Opcodes that have a handler with `count` operands, from the runtime's table.
std::vector<uint8_t> OpcodesWith(int count) {
  std::vector<uint8_t> opcodes;
  for (int op = 0; op < orbelrt::kOpcodeCount; ++op)
    if (orbelrt::ShapeOf(uint8_t(op), count) != orbelrt::Shape::None) opcodes.push_back(uint8_t(op));
  return opcodes;
}

const std::vector<uint8_t> kOpcodesByCount[3] = {OpcodesWith(1), OpcodesWith(2), OpcodesWith(3)};

// Three selector bytes and two for each of three operands; shorter instructions still consume all
// nine, and a trailing partial group is dropped.
constexpr size_t kBytesPerInstruction = 9;

}  // namespace

std::vector<uint8_t> SynthesiseStream(const uint8_t *data, size_t length, uint32_t registerCount) {
  // Also keeps the modulus below nonzero when the input asks for 0 registers.
  if (registerCount < 255) registerCount = 255;  // the register file is never smaller
  size_t instructions = length / kBytesPerInstruction;
  // First pass: sizes, so that targets can point at instruction starts.
  std::vector<uint32_t> starts;
  uint32_t address = 0;
  for (size_t k = 0; k < instructions; ++k) {
    starts.push_back(address);
    // The count must be derived exactly as in the second pass, or targets miss instruction starts.
    // First bytes 0 and 2 give lengths 8 and 16, so starts holds 0, 8 and 24.
    address += orbelisa::LengthOf(data[k * kBytesPerInstruction] % 3 + 1);
  }
  starts.push_back(address);  // the end of the stream is a valid target

  std::vector<uint8_t> stream;
  for (size_t k = 0; k < instructions; ++k) {
    const uint8_t *in = data + k * kBytesPerInstruction;
    const int count = in[0] % 3 + 1;
    const std::vector<uint8_t> &opcodes = kOpcodesByCount[count - 1];
    const uint8_t opcode = opcodes[in[1] % opcodes.size()];
    // For two operands the forms start at 64 and number nine, so a byte of 10 selects 65.
    const uint8_t form = uint8_t(orbelisa::FirstFormCode(count) + in[2] % orbelisa::FormsWith(count));
    // The operands as the validator will check them.
    const orbelisa::OperandRoles roles = orbelisa::RolesOf(opcode, form);
    orbelisa::Instruction instruction{form, opcode, uint8_t(count), {0, 0, 0}};
    for (int i = 0; i < count; ++i) {
      uint32_t raw = uint32_t(in[3 + 2 * i]) | uint32_t(in[4 + 2 * i]) << 8;
      switch (roles.roles[i]) {
        case orbelisa::Role::Register:
          instruction.operands[i] = raw % registerCount;
          break;
        case orbelisa::Role::Target:
          instruction.operands[i] = starts[raw % starts.size()];
          break;
        // Small immediates, with an occasional extreme value; an operand
        // the handler does not use may hold anything.
        case orbelisa::Role::Immediate:
        case orbelisa::Role::Unused:
          // 0xFFFE becomes 0xFFFFFFFE, which is -2 when read as signed; 0xFEFF stays as it is.
          instruction.operands[i] = raw >= 0xFF00 ? 0xFFFFFF00u | raw : raw;
          break;
      }
    }
    orbelisa::AppendInstruction(stream, instruction);
  }
  return stream;
}

}  // namespace orbelfuzz

namespace orbelfuzz {

std::vector<uint8_t> ImageFromInput(const uint8_t *data, size_t size) {
  if (size == 0) return {};
  const uint8_t mode = data[0] & 3;
  // Fewer than three bytes cannot hold a register count, so they bypass the mode; a single byte
  // gives an empty image.
  if (mode == 0 || size < 3) return std::vector<uint8_t>(data + 1, data + size);
  const uint32_t registers = uint32_t(data[1]) | uint32_t(data[2]) << 8;
  if (mode == 1) return MakeImage(registers, data + 3, size - 3, false);
  if (mode == 2) return MakeImage(registers, data + 3, size - 3, true);
  const std::vector<uint8_t> stream = SynthesiseStream(data + 3, size - 3, registers);
  // A first byte of 0x83 asks for synthesis with compression, 0x03 for the same stream raw.
  return MakeImage(registers, stream.data(), stream.size(), (data[0] & 0x80) != 0);
}

uint64_t HashBytes(const uint8_t *data, size_t size) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001b3ull;
  return hash;
}

}  // namespace orbelfuzz
