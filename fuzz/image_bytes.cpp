#include "image_bytes.h"

#include <zlib.h>

#include <array>

namespace orbelfuzz {

uint32_t ReadU32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void AppendU32(std::vector<uint8_t> &out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
}

std::vector<uint8_t> MakeImage(uint32_t registerCount, const uint8_t *stream, size_t length, bool compress) {
  std::vector<uint8_t> image{0};
  AppendU32(image, registerCount);
  if (compress && length > 0) {
    uLongf packedLength = compressBound(uLong(length));
    std::vector<uint8_t> packed(packedLength);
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

// Opcodes that have a handler, per operand count (the runtime's handler tables).
constexpr std::array<uint8_t, 15> kOneOperandOpcodes = {0,  17, 18, 19, 20, 21, 22, 23,
                                                        30, 31, 32, 33, 34, 35, 39};
constexpr std::array<uint8_t, 27> kTwoOperandOpcodes = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 21, 22, 24, 25, 26, 27, 28, 29, 34, 35, 36};
constexpr std::array<uint8_t, 17> kThreeOperandOpcodes = {2,  3,  4,  5,  6,  7,  8,  9, 11,
                                                          12, 13, 15, 16, 34, 35, 37, 38};

constexpr uint8_t kJmp = 23, kCall = 30;
constexpr size_t kBytesPerInstruction = 9;

enum class Use { Register, Target, Immediate };

// How the handler uses operand `index` (0-based) of a `count`-operand
// instruction with this opcode and form.
Use OperandUse(int count, uint8_t opcode, uint8_t form, int index) {
  if (count == 1) {
    if (opcode == kJmp || opcode == kCall) return Use::Target;
    if (form == 35) return Use::Target;
    return form >= 36 ? Use::Immediate : Use::Register;
  }
  if (index == 0) return Use::Register;
  if (count == 2) {
    int kind = (form - 64) / 3;  // 0 register, 1 label, 2 immediate
    return kind == 0 ? Use::Register : kind == 1 ? Use::Target : Use::Immediate;
  }
  if (index == 1) return Use::Register;
  return form >= 131 ? Use::Immediate : Use::Register;
}

}  // namespace

std::vector<uint8_t> SynthesiseStream(const uint8_t *data, size_t length, uint32_t registerCount) {
  if (registerCount < 255) registerCount = 255;  // the register file is never smaller
  size_t instructions = length / kBytesPerInstruction;
  // First pass: sizes, so that targets can point at instruction starts.
  std::vector<uint32_t> starts;
  uint32_t address = 0;
  for (size_t k = 0; k < instructions; ++k) {
    starts.push_back(address);
    address += 4 + 4 * (data[k * kBytesPerInstruction] % 3 + 1);
  }
  starts.push_back(address);  // the end of the stream is a valid target

  std::vector<uint8_t> stream;
  for (size_t k = 0; k < instructions; ++k) {
    const uint8_t *in = data + k * kBytesPerInstruction;
    int count = in[0] % 3 + 1;
    uint8_t opcode, form;
    if (count == 1) {
      opcode = kOneOperandOpcodes[in[1] % kOneOperandOpcodes.size()];
      form = uint8_t(32 + in[2] % 7);
    } else if (count == 2) {
      opcode = kTwoOperandOpcodes[in[1] % kTwoOperandOpcodes.size()];
      form = uint8_t(64 + in[2] % 9);
    } else {
      opcode = kThreeOperandOpcodes[in[1] % kThreeOperandOpcodes.size()];
      form = uint8_t(128 + in[2] % 6);
    }
    stream.push_back(form);
    stream.push_back(opcode);
    stream.push_back(uint8_t(4 + 4 * count));
    stream.push_back(0);
    for (int i = 0; i < count; ++i) {
      uint32_t raw = uint32_t(in[3 + 2 * i]) | uint32_t(in[4 + 2 * i]) << 8;
      switch (OperandUse(count, opcode, form, i)) {
        case Use::Register:
          AppendU32(stream, raw % registerCount);
          break;
        case Use::Target:
          AppendU32(stream, starts[raw % starts.size()]);
          break;
        // Small immediates, with an occasional extreme value.
        case Use::Immediate:
          AppendU32(stream, raw >= 0xFF00 ? 0xFFFFFF00u | raw : raw);
          break;
      }
    }
  }
  return stream;
}

}  // namespace orbelfuzz
