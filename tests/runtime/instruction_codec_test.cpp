// The instruction codec and the rows' derived facts: the form numbering the
// image format fixes, the layout of one instruction, the decoder's refusals,
// and the flow and commutes columns against what the instructions do.
#include <gtest/gtest.h>

#include <vector>

#include "machine.h"
#include "orbel/instruction_codec.h"
#include "orbel/instruction_rows.h"

namespace orbelrt::test {
namespace {

using orbelisa::Form;
using orbelisa::FormCode;
using orbelisa::FormOf;

// The form bytes as the image format fixes them, written out.
TEST(InstructionCodec, FormCodesAreTheFormatsNumbers) {
  const ValueType U = ValueType::U, I = ValueType::I, F = ValueType::F, None = ValueType::None;
  const OperandKind R = OperandKind::Register, L = OperandKind::Label, M = OperandKind::Immediate;
  const struct {
    int count;
    ValueType type;
    OperandKind last;
    uint8_t code;
  } cases[] = {
      {1, U, R, 32},   {1, I, R, 33},   {1, F, R, 34},   {1, None, L, 35}, {1, U, M, 36},  {1, I, M, 37},
      {1, F, M, 38},   {2, U, R, 64},   {2, I, R, 65},   {2, F, R, 66},    {2, U, L, 67},  {2, I, L, 68},
      {2, F, L, 69},   {2, U, M, 70},   {2, I, M, 71},   {2, F, M, 72},    {3, U, R, 128}, {3, I, R, 129},
      {3, F, R, 130},  {3, U, M, 131},  {3, I, M, 132},  {3, F, M, 133},
      // No such forms: a typed one-operand label, an untyped register or
      // immediate, a three-operand label, counts outside 1..3.
      {1, U, L, 0},    {1, None, R, 0}, {2, None, L, 0}, {3, U, L, 0},     {0, U, R, 0},   {4, U, R, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(FormCode(c.count, c.type, c.last), c.code) << c.count << " " << int(c.type) << " " << int(c.last);
    if (c.code == 0) continue;
    const Form form = FormOf(c.code);
    EXPECT_EQ(form.count, c.count) << int(c.code);
    EXPECT_EQ(form.type, c.type) << int(c.code);
    EXPECT_EQ(form.last, c.last) << int(c.code);
  }
  int valid = 0;
  for (int code = 0; code < 256; ++code) valid += FormOf(uint8_t(code)).valid() ? 1 : 0;
  EXPECT_EQ(valid, 22);
  EXPECT_EQ(orbelisa::kFormCodes.front(), 32);
  EXPECT_EQ(orbelisa::kFormCodes.back(), 133);
}

TEST(InstructionCodec, EncodesTheLayoutAndDecodesItBack) {
  const std::vector<uint8_t> expected = {131, 2,    16,   0,    1,    0,    0,    0,
                                         2,   0,    0,    0,    0x78, 0x56, 0x34, 0x12};
  std::vector<uint8_t> stream;
  orbelisa::AppendInstruction(stream, 131, 2, {1, 2, 0x12345678});
  EXPECT_EQ(stream, expected);

  const orbelisa::Instruction cases[] = {
      orbelisa::MakeInstruction(32, 19, {254}),
      orbelisa::MakeInstruction(67, 27, {3, 0xFFFFFFFC}),
      orbelisa::MakeInstruction(133, 5, {0, 1, 0x3FC00000}),
  };
  for (const orbelisa::Instruction &original : cases) {
    std::vector<uint8_t> bytes;
    orbelisa::AppendInstruction(bytes, original);
    ASSERT_EQ(bytes.size(), original.Length());
    orbelisa::Instruction decoded;
    ASSERT_EQ(orbelisa::DecodeInstruction(bytes.data(), bytes.size(), &decoded), orbelisa::DecodeStatus::Ok);
    EXPECT_EQ(decoded.form, original.form);
    EXPECT_EQ(decoded.opcode, original.opcode);
    EXPECT_EQ(decoded.count, original.count);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(decoded.operands[i], original.operands[i]) << i;
  }
}

// Each case is exactly `left` bytes long, so a read past them is a fault
// under AddressSanitizer.
TEST(InstructionCodec, DecoderRefusesWhatIsNoInstruction) {
  const struct {
    std::vector<uint8_t> bytes;
    orbelisa::DecodeStatus status;
  } cases[] = {
      {{}, orbelisa::DecodeStatus::TooShort},
      {{32, 19, 8, 0, 0, 0, 0}, orbelisa::DecodeStatus::TooShort},
      {{32, 19, 9, 0, 0, 0, 0, 0, 0}, orbelisa::DecodeStatus::BadLength},
      {{32, 19, 4, 0, 0, 0, 0, 0}, orbelisa::DecodeStatus::BadLength},
      {{32, 19, 20, 0, 0, 0, 0, 0}, orbelisa::DecodeStatus::BadLength},
      {{64, 1, 12, 0, 0, 0, 0, 0, 0, 0}, orbelisa::DecodeStatus::RunsPastEnd},
      {{128, 2, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, orbelisa::DecodeStatus::RunsPastEnd},
      // Form and opcode are the validator's question, not the decoder's.
      {{0, 255, 8, 7, 0, 0, 0, 0}, orbelisa::DecodeStatus::Ok},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> exact(c.bytes);  // its own allocation, of its exact size
    orbelisa::Instruction decoded;
    EXPECT_EQ(orbelisa::DecodeInstruction(exact.data(), exact.size(), &decoded), c.status) << exact.size();
  }
}

// The flow column agrees with the handler shapes: what jumps has a target,
// what returns or stops takes no operand, what goes on has no target.
TEST(InstructionRows, FlowAgreesWithTheShapes) {
  for (int op = 0; op < kOpcodeCount; ++op) {
    const orbelisa::InstructionRow &row = orbelisa::kInstructionRows[op];
    bool anyTarget = false;
    for (uint8_t form : orbelisa::kFormCodes)
      anyTarget = anyTarget || (row.ShapeWith(FormOf(form).count) != Shape::None &&
                                RolesOf(uint8_t(op), form).TargetIndex() >= 0);
    switch (row.flow) {
      case Flow::Jump:
      case Flow::Call:
        EXPECT_EQ(row.ShapeWith(1), Shape::Target) << row.mnemonic;
        break;
      case Flow::Branch:
        EXPECT_EQ(row.ShapeWith(2), Shape::Branch) << row.mnemonic;
        break;
      case Flow::Return:
      case Flow::Stop:
        EXPECT_EQ(row.ShapeWith(1), Shape::NoOperand) << row.mnemonic;
        break;
      case Flow::Next:
        break;
    }
    EXPECT_EQ(anyTarget, row.flow == Flow::Jump || row.flow == Flow::Call || row.flow == Flow::Branch)
        << row.mnemonic;
  }
  EXPECT_EQ(orbelisa::kBranchCount, 6);
  for (int n = 0; n < orbelisa::kBranchCount; ++n) EXPECT_EQ(orbelisa::BranchNumber(orbelisa::kBranchOpcodes[n]), n);
  EXPECT_EQ(orbelisa::BranchNumber(static_cast<uint8_t>(Opcode::Jmp)), -1);
}

// d = a op b against d = b op a on the reference engine: equal for every
// row the commutes column marks, different somewhere for every other
// three-operand arithmetic row.
TEST(InstructionRows, CommutesColumnMatchesTheArithmetic) {
  const struct {
    ValueType type;
    uint32_t a, b;
  } samples[] = {
      {ValueType::U, 7, 3},           {ValueType::U, 0xFFFFFFF0u, 5},
      {ValueType::I, Bits(-7), 3},    {ValueType::I, Bits(int32_t(-2147483647 - 1)), Bits(-1)},
      {ValueType::F, Bits(1.5f), Bits(-6.25f)}, {ValueType::F, Bits(0.0f), Bits(3.0f)},
  };
  for (int op = 0; op < kOpcodeCount; ++op) {
    const orbelisa::InstructionRow &row = orbelisa::kInstructionRows[op];
    if (row.ShapeWith(3) != Shape::Binary) continue;
    bool anyDifference = false;
    for (const auto &s : samples) {
      if (!orbelisa::TypeListed(s.type, row.effect)) continue;
      const uint8_t form = FormCode(3, s.type, OperandKind::Register);
      uint32_t results[2];
      for (int swapped = 0; swapped < 2; ++swapped) {
        Program p;
        p.Add(form, uint8_t(op), {0, uint32_t(1 + swapped), uint32_t(2 - swapped)});
        Machine m(p);
        m.R(1) = s.a;
        m.R(2) = s.b;
        results[swapped] = m.Run().R(0);
      }
      if (row.commutes) {
        EXPECT_EQ(results[0], results[1]) << row.mnemonic << " " << s.a << " " << s.b;
      }
      anyDifference = anyDifference || results[0] != results[1];
    }
    if (!row.commutes) {
      EXPECT_TRUE(anyDifference) << row.mnemonic << " is not marked as commuting";
    }
  }
}

}  // namespace
}  // namespace orbelrt::test
