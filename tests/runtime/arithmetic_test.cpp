// Data and arithmetic instructions, by operand count, as tables of cases.
#include <cmath>
#include <limits>

#include "machine.h"

namespace orbelrt::test {
namespace {

// Marks a destination that must not be written. None of the effective cases expects this value, so
// a stray write shows up.
constexpr uint32_t kUntouched = 0xDEADBEEF;
// One particular NaN pattern. It can be an exact input, but a computed NaN may carry other bits.
const uint32_t kNaN = Bits(std::numeric_limits<float>::quiet_NaN());
const uint32_t kInf = Bits(std::numeric_limits<float>::infinity());
// Has no positive counterpart in int32, so dividing it by -1 is expected to give it back. It is
// also the expected signed result of converting a NaN or a float that is too large.
constexpr uint32_t kIntMin = 0x80000000u;

// Tells whether the last operand is the value itself or a register number. The first range holds
// two-operand forms, the second three-operand forms.
bool IsImmediateForm(uint8_t form) { return (form >= 70 && form <= 72) || (form >= 131 && form <= 133); }

// Two operands: d = x, s = y (a register, or the immediate in 70..72).
struct Case2 {
  Opcode op;
  uint8_t form;
  // Raw register contents for integers and floats alike: Bits(-7) is 0xFFFFFFF9, and Bits(2.5f) is
  // the float's pattern.
  uint32_t x, y, expected;
};

TEST(Arithmetic, TwoOperands) {
  // Some rules the cases fix: signed division truncates toward zero, so -7 / 2 is -3 with
  // remainder -1. And, Or, Xor and Not work on truth values and give 0 or 1, so 3 xor 5 is 0,
  // while the B forms work on bits. Not and the conversions ignore the old destination. An
  // unsigned Fti keeps the low 32 bits of the truncated value, so -1.0 gives 0xFFFFFFFF. Where a
  // form has no effect, the expected value is x.
  const Case2 cases[] = {
      {Opcode::Set, kUR, 5, 9, 9},
      {Opcode::Set, kFM2, 5, Bits(2.5f), Bits(2.5f)},
      {Opcode::Add, kUR, 0xFFFFFFFF, 1, 0},
      {Opcode::Add, kIM2, 5, Bits(-7), Bits(-2)},
      {Opcode::Add, kFR, Bits(1.5f), Bits(2.25f), Bits(3.75f)},
      {Opcode::Add, kUL, 5, 0, 5},  // label form: no effect
      {Opcode::Sub, kIR, 0, 1, 0xFFFFFFFF},
      {Opcode::Sub, kFM2, Bits(1.0f), Bits(0.25f), Bits(0.75f)},
      {Opcode::Mul, kUR, 0x10000, 0x10000, 0},
      {Opcode::Mul, kIM2, Bits(-3), 7, Bits(-21)},
      {Opcode::Mul, kIR, 0x7FFFFFFF, 2, 0xFFFFFFFE},
      {Opcode::Mul, kFR, Bits(1.5f), Bits(-2.0f), Bits(-3.0f)},
      {Opcode::Div, kUR, 0xFFFFFFFE, 2, 0x7FFFFFFF},
      {Opcode::Div, kIR, Bits(-7), 2, Bits(-3)},
      {Opcode::Div, kFR, Bits(1.0f), Bits(0.0f), kInf},
      {Opcode::Div, kUM2, 10, 0, 0xFFFFFFFF},     // divide by zero: all ones
      {Opcode::Div, kIM2, 10, 0, 0xFFFFFFFF},
      {Opcode::Div, kIR, kIntMin, Bits(-1), kIntMin},
      {Opcode::Mod, kIR, Bits(-7), 2, Bits(-1)},
      {Opcode::Mod, kUR, 0xFFFFFFF9, 2, 1},
      {Opcode::Mod, kUM2, 17, 0, 17},  // mod zero: the dividend
      {Opcode::Mod, kIR, kIntMin, Bits(-1), 0},
      {Opcode::Mod, kFR, Bits(7.0f), Bits(2.0f), Bits(7.0f)},  // no effect
      {Opcode::And, kFR, Bits(2.5f), Bits(-0.0f), Bits(0.0f)},
      {Opcode::And, kIR, 3, Bits(-1), 1},
      {Opcode::Or, kFR, kNaN, Bits(0.0f), Bits(1.0f)},
      {Opcode::Or, kUM2, 0, 0, 0},
      {Opcode::Xor, kIR, 3, 0, 1},
      {Opcode::Xor, kUR, 3, 5, 0},
      {Opcode::Not, kIR, 0, 7, 0},
      {Opcode::Not, kIM2, 5, 0, 1},
      {Opcode::Not, kFR, 0, Bits(-0.0f), Bits(1.0f)},
      {Opcode::Band, kUR, 0xF0F0, 0xFF00, 0xF000},
      {Opcode::Bor, kIM2, 0x0F, 0xF0, 0xFF},
      {Opcode::Bxor, kUR, 0xFF, 0x0F, 0xF0},
      {Opcode::Bnot, kUR, 5, 0, 0xFFFFFFFF},
      {Opcode::Band, kFR, 0xFFFF, 0xFF, 0xFFFF},  // f forms: no effect
      {Opcode::Bor, kFM2, 1, 2, 1},
      {Opcode::Bxor, kFR, 1, 3, 1},
      {Opcode::Bnot, kFR, 1, 2, 1},
      {Opcode::Shl, kUM2, 1, 33, 2},  // count mod 32
      {Opcode::Shl, kIM2, 1, Bits(-1), kIntMin},  // low five bits of -1: 31
      {Opcode::Shr, kUR, kIntMin, 31, 1},
      {Opcode::Shr, kIR, kIntMin, 31, 0xFFFFFFFF},
      {Opcode::Shl, kFR, 1, 1, 1},
      {Opcode::Shr, kFM2, 4, 1, 4},
      {Opcode::Itf, kUR, 0, 0xFFFFFFFF, Bits(4294967296.0f)},
      {Opcode::Itf, kIR, 0, 0xFFFFFFFF, Bits(-1.0f)},
      {Opcode::Itf, kFR, 0, 0xFFFFFFFF, Bits(4294967296.0f)},  // f as u
      {Opcode::Itf, kUM2, 5, 7, 5},  // immediate form: no effect
      {Opcode::Fti, kIR, 0, Bits(3.9f), 3},
      {Opcode::Fti, kIR, 0, Bits(-3.9f), Bits(-3)},
      {Opcode::Fti, kIR, 0, Bits(3.0e9f), kIntMin},
      {Opcode::Fti, kIR, 0, kNaN, kIntMin},
      {Opcode::Fti, kUR, 0, Bits(3.0e9f), 3000000000u},
      {Opcode::Fti, kUR, 0, Bits(-1.0f), 0xFFFFFFFF},
      {Opcode::Fti, kUR, 0, Bits(4294967808.0f), 512},  // 2^32 + 512
      {Opcode::Fti, kUR, 0, kNaN, 0},
      {Opcode::Fti, kFR, 0, Bits(1.0e30f), 0},  // beyond int64
  };
  for (const Case2 &c : cases) {
    // Names the case in any failure, since all cases share the same expectation lines.
    SCOPED_TRACE(testing::Message() << OpcodeMnemonic(static_cast<uint8_t>(c.op)) << " form " << int(c.form)
                                    << " x " << c.x << " y " << c.y);
    // A new program and machine per case, so no register value carries over.
    Program p;
    // Register 1 is the destination. The second operand is either y itself or the number 2, naming
    // the register that holds y.
    p.Add(c.form, c.op, {1, IsImmediateForm(c.form) ? c.y : 2});
    Machine m(p);
    m.R(1) = c.x;
    // Set for immediate forms too, though they do not name r2, so the last check holds for both
    // kinds.
    m.R(2) = c.y;
    m.Run();
    EXPECT_EQ(m.R(1), c.expected);
    // The source must survive: an instruction may change only its destination.
    EXPECT_EQ(m.R(2), c.y);
  }
}

// Three operands: d = a op b with a = x, b = y (register, or the immediate
// in 131..133); d starts as kUntouched.
TEST(Arithmetic, ThreeOperands) {
  // A form without effect must leave the destination alone, not copy the first source: Mod in
  // float form expects kUntouched rather than 1. Shift counts wrap here too: 34 becomes 2, so 3
  // shifted left gives 12.
  const Case2 cases[] = {
      {Opcode::Add, kURR, 0xFFFFFFFF, 2, 1},
      {Opcode::Add, kFRM, Bits(0.5f), Bits(0.25f), Bits(0.75f)},
      {Opcode::Sub, kIRM, 3, 5, Bits(-2)},
      {Opcode::Mul, kIRR, Bits(-4), Bits(-4), 16},
      {Opcode::Div, kIRR, kIntMin, Bits(-1), kIntMin},
      {Opcode::Div, kURM, 9, 0, 0xFFFFFFFF},
      {Opcode::Div, kFRR, Bits(0.0f), Bits(0.0f), kNaN},
      {Opcode::Mod, kIRM, Bits(-7), 2, Bits(-1)},
      {Opcode::Mod, kFRR, 1, 1, kUntouched},
      {Opcode::And, kURR, 2, 0, 0},
      {Opcode::Or, kFRM, Bits(0.0f), Bits(-0.0f), Bits(0.0f)},
      {Opcode::Xor, kFRR, kNaN, Bits(0.0f), Bits(1.0f)},
      {Opcode::Band, kURM, 0xFF, 0x0F, 0x0F},
      {Opcode::Bor, kIRR, 1, 2, 3},
      {Opcode::Bxor, kURR, 6, 3, 5},
      {Opcode::Band, kFRR, 1, 1, kUntouched},
      {Opcode::Shl, kURM, 3, 34, 12},
      {Opcode::Shr, kIRM, Bits(-8), 1, Bits(-4)},
      {Opcode::Shr, kURR, 0xFFFFFFF8, 1, 0x7FFFFFFC},
      {Opcode::Shr, kFRM, 8, 1, kUntouched},
  };
  for (const Case2 &c : cases) {
    SCOPED_TRACE(testing::Message() << OpcodeMnemonic(static_cast<uint8_t>(c.op)) << " form " << int(c.form)
                                    << " x " << c.x << " y " << c.y);
    Program p;
    // Sources start at register 2, and the third operand is y itself or the number 3.
    p.Add(c.form, c.op, {1, 2, IsImmediateForm(c.form) ? c.y : 3});
    Machine m(p);
    m.R(1) = kUntouched;
    m.R(2) = c.x;
    m.R(3) = c.y;
    m.Run();
    // The sign and payload of the NaN from 0.0 / 0.0 can differ from kNaN, so any NaN passes. A
    // bit comparison would depend on the processor.
    if (c.expected == kNaN) EXPECT_TRUE(std::isnan(AsFloat(m.R(1))));
    else EXPECT_EQ(m.R(1), c.expected);
  }
}

// Both sources must be read before the destination is written. Were r3 copied into r2 first, the
// second instruction would give 10 - 10 = 0 instead of 10 - 3 = 7.
TEST(Arithmetic, DestinationMayAlsoBeASource) {
  Program p;
  // The three instructions use separate registers, so each result stands alone. In the last one
  // the final 4 is an immediate count, not a register: 1 shifted by 4 is 16.
  p.Add(kIRR, Opcode::Add, {1, 1, 1})   // r1 = r1 + r1
      .Add(kIRR, Opcode::Sub, {2, 3, 2})  // r2 = r3 - r2
      .Add(kURM, Opcode::Shl, {4, 4, 4});   // r4 = r4 << 4
  Machine m(p);
  m.R(1) = 5;
  m.R(2) = 3;
  m.R(3) = 10;
  m.R(4) = 1;
  m.Run();
  EXPECT_EQ(m.R(1), 10u);
  EXPECT_EQ(m.R(2), 7u);
  EXPECT_EQ(m.R(4), 16u);
}

// One operand, converted in place: r = x before, expected after.
struct Case1 {
  Opcode op;
  uint8_t form;
  uint32_t x, expected;
};

TEST(Arithmetic, OneOperandInPlace) {
  // Integer steps wrap at both ends, and conversions replace the bits in the same register. Itf
  // shows why the form matters: 0xFFFFFFFF becomes 4294967296.0 as unsigned, rounded up to the
  // nearest float, but -1.0 as signed. Fti drops the fraction, so -2.5 gives -2.
  const Case1 cases[] = {
      {Opcode::Inc, kF, Bits(0.5f), Bits(1.5f)},
      {Opcode::Inc, kU, 0xFFFFFFFF, 0},
      {Opcode::Inc, kI, 0x7FFFFFFF, kIntMin},
      {Opcode::Dec, kI, 0, 0xFFFFFFFF},
      {Opcode::Dec, kU, 0, 0xFFFFFFFF},
      {Opcode::Dec, kF, Bits(0.5f), Bits(-0.5f)},
      {Opcode::Inc, kUM, 7, 7},  // immediate form: no effect
      {Opcode::Dec, kL, 7, 7},
      {Opcode::Itf, kU, 0xFFFFFFFF, Bits(4294967296.0f)},
      {Opcode::Itf, kI, 0xFFFFFFFF, Bits(-1.0f)},
      {Opcode::Itf, kI, 16777217, Bits(16777216.0f)},  // nearest, ties to even
      {Opcode::Fti, kI, Bits(-2.5f), Bits(-2)},
      {Opcode::Fti, kU, Bits(-3.0f), 0xFFFFFFFD},
      {Opcode::Fti, kF, Bits(-3.0f), 0xFFFFFFFD},
      {Opcode::Fti, kIM, Bits(1.0f), Bits(1.0f)},
  };
  for (const Case1 &c : cases) {
    SCOPED_TRACE(testing::Message() << OpcodeMnemonic(static_cast<uint8_t>(c.op)) << " form " << int(c.form)
                                    << " x " << c.x);
    Program p;
    // For register forms the 1 names r1. For immediate and label forms it is only a value, and r1
    // must keep x.
    p.Add(c.form, c.op, {1});
    Machine m(p);
    m.R(1) = c.x;
    m.Run();
    EXPECT_EQ(m.R(1), c.expected);
  }
}

}  // namespace
}  // namespace orbelrt::test
