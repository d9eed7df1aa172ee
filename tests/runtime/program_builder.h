// A tiny assembler for tests: builds instruction streams and images from
// (form, opcode, operands), so tests can state programs the compiler would
// never write.
#pragma once

#include <zlib.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "instruction_table.h"
#include "orbel/instruction_codec.h"

namespace orbelrt::test {

// Operand-form codes by name: type letter, then the kinds (R register,
// L label, M immediate) after the first register.
namespace forms {
using orbelisa::FormCode;
constexpr uint8_t One(ValueType t, OperandKind k) { return FormCode(1, t, k); }
constexpr uint8_t Two(ValueType t, OperandKind k) { return FormCode(2, t, k); }
constexpr uint8_t Three(ValueType t, OperandKind k) { return FormCode(3, t, k); }
constexpr auto U = ValueType::U, I = ValueType::I, F = ValueType::F;
constexpr auto R = OperandKind::Register, L = OperandKind::Label, M = OperandKind::Immediate;
}  // namespace forms
enum Form : uint8_t {
  kU = forms::One(forms::U, forms::R), kI = forms::One(forms::I, forms::R), kF = forms::One(forms::F, forms::R),
  kL = forms::One(ValueType::None, forms::L),
  kUM = forms::One(forms::U, forms::M), kIM = forms::One(forms::I, forms::M), kFM = forms::One(forms::F, forms::M),
  kUR = forms::Two(forms::U, forms::R), kIR = forms::Two(forms::I, forms::R), kFR = forms::Two(forms::F, forms::R),
  kUL = forms::Two(forms::U, forms::L), kIL = forms::Two(forms::I, forms::L), kFL = forms::Two(forms::F, forms::L),
  kUM2 = forms::Two(forms::U, forms::M), kIM2 = forms::Two(forms::I, forms::M), kFM2 = forms::Two(forms::F, forms::M),
  kURR = forms::Three(forms::U, forms::R), kIRR = forms::Three(forms::I, forms::R),
  kFRR = forms::Three(forms::F, forms::R), kURM = forms::Three(forms::U, forms::M),
  kIRM = forms::Three(forms::I, forms::M), kFRM = forms::Three(forms::F, forms::M),
};

inline uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }
inline float AsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }
inline uint32_t Bits(int32_t value) { return static_cast<uint32_t>(value); }

inline void PutLittle32(std::vector<uint8_t> &out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

class Program {
 public:
  // Appends an instruction (the instruction set's encoder); its size
  // follows from the operand count.
  Program &Add(uint8_t form, Opcode opcode, std::initializer_list<uint32_t> operands) {
    return Add(form, static_cast<uint8_t>(opcode), operands);
  }
  Program &Add(uint8_t form, uint8_t opcode, std::initializer_list<uint32_t> operands) {
    starts_.push_back(static_cast<uint32_t>(stream_.size()));
    orbelisa::AppendInstruction(stream_, form, opcode, operands);
    return *this;
  }
  // Appends arbitrary bytes in instruction layout (any size byte), for
  // malformed streams.
  Program &AddRaw(uint8_t form, uint8_t opcode, uint8_t size, std::initializer_list<uint32_t> operands) {
    starts_.push_back(static_cast<uint32_t>(stream_.size()));
    stream_.insert(stream_.end(), {form, opcode, size, 0});
    for (uint32_t v : operands) PutLittle32(stream_, v);
    return *this;
  }
  // Offset of the next instruction to be added.
  uint32_t Here() const { return static_cast<uint32_t>(stream_.size()); }
  // Offset of instruction number n.
  uint32_t Start(size_t n) const { return starts_.at(n); }
  // Sets operand `operand` (0-based) of instruction number n, for forward targets.
  Program &Patch(size_t n, int operand, uint32_t value) {
    orbelisa::StoreLittle32(stream_.data() + starts_.at(n) + orbelisa::OperandOffset(operand), value);
    return *this;
  }
  const std::vector<uint8_t> &Stream() const { return stream_; }
  std::vector<uint8_t> Image(uint32_t registerCount = 0) const { return RawImage(stream_, registerCount); }
  std::vector<uint8_t> CompressedImage(uint32_t registerCount = 0) const {
    return CompressedImageOf(stream_, registerCount);
  }

  static std::vector<uint8_t> RawImage(const std::vector<uint8_t> &stream, uint32_t registerCount) {
    std::vector<uint8_t> image{0};
    PutLittle32(image, registerCount);
    PutLittle32(image, 0);
    image.insert(image.end(), stream.begin(), stream.end());
    return image;
  }
  static std::vector<uint8_t> CompressedImageOf(const std::vector<uint8_t> &stream, uint32_t registerCount) {
    uLongf length = compressBound(static_cast<uLong>(stream.size()));
    std::vector<uint8_t> packed(length);
    compress2(packed.data(), &length, stream.data(), static_cast<uLong>(stream.size()), 9);
    packed.resize(length);
    std::vector<uint8_t> image{0};
    PutLittle32(image, registerCount);
    PutLittle32(image, static_cast<uint32_t>(stream.size()));
    image.insert(image.end(), packed.begin(), packed.end());
    return image;
  }

 private:
  std::vector<uint8_t> stream_;
  std::vector<uint32_t> starts_;
};

}  // namespace orbelrt::test
