// Hand-assembled images for the stress tests, so that they depend on the
// runtime alone.
#pragma once

#include <cstdint>
#include <vector>

namespace stress {

// Instruction encoding: form, opcode, size, reserved, then the operands.
class StreamBuilder {
 public:
  StreamBuilder &Add(uint8_t form, uint8_t opcode, std::initializer_list<uint32_t> operands) {
    bytes_.push_back(form);
    bytes_.push_back(opcode);
    bytes_.push_back(uint8_t(4 + 4 * operands.size()));
    bytes_.push_back(0);
    for (uint32_t value : operands) Append(bytes_, value);
    return *this;
  }
  uint32_t Here() const { return uint32_t(bytes_.size()); }
  // A raw image: the header with the register count and an unpacked size of 0.
  std::vector<uint8_t> Image(uint32_t registers) const {
    std::vector<uint8_t> image{0};
    Append(image, registers);
    Append(image, 0);
    image.insert(image.end(), bytes_.begin(), bytes_.end());
    return image;
  }

 private:
  static void Append(std::vector<uint8_t> &out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
  }
  std::vector<uint8_t> bytes_;
};

// Opcodes and forms used below.
enum : uint8_t { kExit = 0, kInc = 19, kJmp = 23, kJl = 27, kCmp = 32, kSiop = 33, kIn = 34, kOut = 35 };
enum : uint8_t {
  kURegister = 32,
  kLabel = 35,
  kUImmediate = 36,
  kURegisterRegister = 64,
  kURegisterLabel = 67
};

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
