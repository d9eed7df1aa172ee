// Hand-assembled images for the stress tests, so that they depend on the
// runtime alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "orbel/instruction_codec.h"
#include "orbel/instruction_set.h"

namespace stress {

// Instructions in the instruction set's encoding (orbel/instruction_codec.h).
class StreamBuilder {
 public:
  StreamBuilder &Add(uint8_t form, uint8_t opcode, std::initializer_list<uint32_t> operands) {
    orbelisa::AppendInstruction(bytes_, form, opcode, operands);
    return *this;
  }
  uint32_t Here() const { return uint32_t(bytes_.size()); }
  // A raw image: the header with the register count and an unpacked size of 0.
  std::vector<uint8_t> Image(uint32_t registers) const {
    std::vector<uint8_t> image(9 + bytes_.size(), 0);
    orbelisa::StoreLittle32(image.data() + 1, registers);
    std::copy(bytes_.begin(), bytes_.end(), image.begin() + 9);
    return image;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Opcodes by name (kExit, kInc, ...), and the forms used below.
enum : uint8_t {
#define STRESS_OPCODE(code, name, ...) k##name = code,
  ORBEL_INSTRUCTION_SET(STRESS_OPCODE)
#undef STRESS_OPCODE
};
using orbelisa::FormCode;
using orbelisa::OperandKind;
using orbelisa::ValueType;
inline constexpr uint8_t kURegister = FormCode(1, ValueType::U, OperandKind::Register);
inline constexpr uint8_t kLabel = FormCode(1, ValueType::None, OperandKind::Label);
inline constexpr uint8_t kUImmediate = FormCode(1, ValueType::U, OperandKind::Immediate);
inline constexpr uint8_t kURegisterRegister = FormCode(2, ValueType::U, OperandKind::Register);
inline constexpr uint8_t kURegisterLabel = FormCode(2, ValueType::U, OperandKind::Label);

inline constexpr int32_t kLoopPort = 3;
inline constexpr int32_t kCountPort = 5;

// Endless: siop 3; loop: in u[r0]; out u[r0] u[r1]; inc u[r1]; jmp loop.
inline std::vector<uint8_t> EndlessPortLoop() {
  StreamBuilder code;
  code.Add(kUImmediate, kSiop, {kLoopPort});
  uint32_t loop = code.Here();
  code.Add(kURegister, kIn, {0})
      .Add(kURegisterRegister, kOut, {0, 1})
      .Add(kURegister, kInc, {1})
      .Add(kLabel, kJmp, {loop});
  return code.Image(2);
}

// Ends by itself: siop 5; in u[r0] (the limit); loop: inc u[r1]; out u[r1];
// cmp u[r0]; jl u[r1] loop; exit 0.
inline std::vector<uint8_t> CountToLimit() {
  StreamBuilder code;
  code.Add(kUImmediate, kSiop, {kCountPort}).Add(kURegister, kIn, {0});
  uint32_t loop = code.Here();
  code.Add(kURegister, kInc, {1})
      .Add(kURegister, kOut, {1})
      .Add(kURegister, kCmp, {0})
      .Add(kURegisterLabel, kJl, {1, loop})
      .Add(kUImmediate, kExit, {0});
  return code.Image(2);
}

}  // namespace stress
