// Comparison, jumps, calls, stacks and exit.
#include <limits>

#include "machine.h"

namespace orbelrt::test {
namespace {

// An ordered comparison with NaN is false, so Jng and Jnl are not plain negations of Jg and Jl:
// with NaN on either side none of them jumps, and only Jne does.
const uint32_t kNaN = Bits(std::numeric_limits<float>::quiet_NaN());

TEST(ControlFlow, ConditionalJumps) {
  const struct {
    Opcode op;
    uint8_t form;
    // The jump tests value against compared, in that order: Jl jumps when value < compared. The
    // form decides how the bits are read, so 0xFFFFFFFF is -1 in the kIL rows and 4294967295 in
    // the kUL rows.
    uint32_t compared, value;
    bool jumps;
  } cases[] = {
      {Opcode::Jl, kIL, 1, 0xFFFFFFFF, true},   // -1 < 1
      {Opcode::Jl, kUL, 1, 0xFFFFFFFF, false},
      {Opcode::Jg, kUL, 1, 0xFFFFFFFF, true},
      {Opcode::Jg, kIL, 1, 0xFFFFFFFF, false},
      {Opcode::Jnl, kFL, Bits(1.5f), Bits(1.5f), true},
      {Opcode::Jnl, kFL, Bits(1.5f), kNaN, false},
      {Opcode::Jne, kFL, Bits(1.5f), kNaN, true},
      {Opcode::Je, kFL, Bits(1.5f), kNaN, false},
      {Opcode::Jg, kFL, kNaN, Bits(1.0f), false},
      {Opcode::Jng, kFL, kNaN, Bits(1.0f), false},
      {Opcode::Jl, kFL, kNaN, Bits(1.0f), false},
      {Opcode::Je, kFL, Bits(0.0f), Bits(-0.0f), true},
      {Opcode::Je, kUL, 42, 42, true},
      {Opcode::Jne, kUL, 42, 42, false},
      {Opcode::Jng, kIL, 3, Bits(-5), true},
      {Opcode::Jng, kIL, 3, 3, true},
      {Opcode::Jnl, kIL, 3, Bits(-5), false},
      {Opcode::Jnl, kUL, 3, Bits(-5), true},
      {Opcode::Jg, kFL, Bits(-1.0f), Bits(2.0f), true},
      {Opcode::Je, kUR, 42, 42, false},  // register-register form: no effect
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << OpcodeMnemonic(static_cast<uint8_t>(c.op)) << " form " << int(c.form)
                                    << " compared " << c.compared << " value " << c.value);
    Program p;
    p.Add(kUM, Opcode::Cmp, {c.compared})
        .Add(c.form, c.op, {1, 0})
        .Add(kUM2, Opcode::Set, {2, 1});  // skipped when the jump is taken
    // The end is known only now. Cmp takes 8 bytes, the jump 12 and Set 12, so the target becomes
    // 32 and a taken jump skips just the Set at 20.
    p.Patch(1, 1, p.Here());  // target: the end of the program
    Machine m(p);
    m.R(1) = c.value;
    m.Run();
    EXPECT_EQ(m.R(2), c.jumps ? 0u : 1u);
    // Both paths finish at the same pc, so only r2 tells whether the jump was taken.
    EXPECT_EQ(m.cpu.pc, p.Here());
    EXPECT_EQ(m.cpu.compareValue, c.compared);
  }
}

TEST(ControlFlow, CmpTakesRegisterOrImmediateBits) {
  Program p;
  p.Add(kF, Opcode::Cmp, {3});
  Machine m(p);
  m.R(3) = Bits(2.5f);
  m.Run();
  EXPECT_EQ(m.cpu.compareValue, Bits(2.5f));

  Program q;
  // The second Cmp must leave the bits of -1.0 in place; had it worked, compareValue would be 77.
  q.Add(kFM, Opcode::Cmp, {Bits(-1.0f)}).Add(kL, Opcode::Cmp, {77});  // label form: no effect
  Machine n(q);
  n.Run();
  EXPECT_EQ(n.cpu.compareValue, Bits(-1.0f));
}

TEST(ControlFlow, JumpToNextInstructionBehavesTheSameTakenOrNot) {
  for (uint32_t value : {0u, 1u}) {
    Program p;
    p.Add(kUM, Opcode::Cmp, {0}).Add(kUL, Opcode::Je, {1, 20}).Add(kU, Opcode::Inc, {2});  // je to 20, the inc
    Machine m(p);
    m.R(1) = value;
    m.Run();
    EXPECT_EQ(m.R(2), 1u) << value;
  }
}

// Appends r3 = r3 * 10 + digit, to trace the order in which code runs.
void Mark(Program &p, uint32_t digit) {
  // Both instructions use r3, so marks 1, 2, 3, 4 build 1, 12, 123, 1234. Each call adds two
  // instructions, which matters to code that patches by instruction index.
  p.Add(kUM2, Opcode::Mul, {3, 10}).Add(kUM2, Opcode::Add, {3, digit});
}

TEST(ControlFlow, NestedCallsReturnInReverseOrder) {
  Program p;
  p.Add(kL, Opcode::Call, {0});  // 0: call f
  Mark(p, 4);
  p.Add(kUM, Opcode::Exit, {0});
  const uint32_t f = p.Here();
  Mark(p, 1);
  // Patch takes an instruction index, not an address: call, two from Mark, exit and two more from
  // Mark are 0 to 5, so the next call is 6. Adding an instruction before it means changing this
  // number.
  const size_t callG = 6;
  p.Add(kL, Opcode::Call, {0});
  Mark(p, 3);
  p.Add(kUM, Opcode::Ret, {0});
  const uint32_t g = p.Here();
  Mark(p, 2);
  p.Add(kUM, Opcode::Ret, {0});
  p.Patch(0, 0, f).Patch(callG, 0, g);
  Machine m(p);
  m.Run();
  EXPECT_EQ(m.R(3), 1234u);
  // The exit sits at 32 and is 8 bytes long, so the pc after it is 40, which is also where f
  // begins.
  EXPECT_EQ(m.cpu.pc, f) << "pc stands after the exit";
  EXPECT_EQ(m.cpu.callStack.Count(), 0u);
}

TEST(ControlFlow, RetOnEmptyStackRestartsAtZero) {
  Program p;
  p.Add(kU, Opcode::Inc, {1}).Add(kUM, Opcode::Cmp, {3}).Add(kUL, Opcode::Jnl, {1, 0}).Add(kUM, Opcode::Ret, {0});
  // This jump is the only way out. Each Ret finds an empty stack and goes back to 0, so r1 counts
  // the passes until 3 >= 3 leads to the end.
  p.Patch(2, 1, p.Here());
  Machine m(p);
  m.Run();
  EXPECT_EQ(m.R(1), 3u);
}

TEST(ControlFlow, JmpAndCallIgnoreTheForm) {
  Program p;
  // Jmp goes to the Call at 16, past the Inc. Call targets 24, which is also its return address,
  // and no Ret follows, so that 24 stays on the stack.
  p.Add(kUM, Opcode::Jmp, {16}).Add(kU, Opcode::Inc, {1}).Add(kF, Opcode::Call, {24}).Add(kU, Opcode::Exit, {0});
  Machine m(p);
  m.Run();
  EXPECT_EQ(m.R(1), 0u);
  EXPECT_EQ(m.cpu.callStack.Count(), 1u);
  EXPECT_EQ(m.cpu.callStack.Pop(), 24u);
  EXPECT_EQ(m.cpu.pc, 32u);
}

TEST(ControlFlow, PushPopMovesBitsAndEmptyPopGivesZero) {
  Program p;
  p.Add(kF, Opcode::Push, {1})
      .Add(kIM, Opcode::Push, {Bits(-9)})
      .Add(kL, Opcode::Push, {5})  // label form: no effect
      .Add(kUM, Opcode::Pop, {2})  // pop ignores the form
      .Add(kI, Opcode::Pop, {3})
      .Add(kU, Opcode::Pop, {4});
  Machine m(p);
  m.R(1) = Bits(1.5f);
  // A nonzero start value shows that the third Pop, on an empty stack, writes 0 rather than
  // leaving r4 alone.
  m.R(4) = 123;
  m.Run();
  EXPECT_EQ(m.R(2), Bits(-9));
  EXPECT_EQ(m.R(3), Bits(1.5f));
  EXPECT_EQ(m.R(4), 0u);
}

TEST(ControlFlow, ExitStopsAfterItselfAndTheNextRunContinues) {
  Program p;
  p.Add(kU, Opcode::Inc, {1}).Add(kUM, Opcode::Exit, {0}).Add(kU, Opcode::Inc, {2}).Add(kUM, Opcode::Exit, {0});
  Machine m(p);
  m.Run();
  EXPECT_EQ(m.cpu.pc, 16u);
  EXPECT_EQ(m.R(1), 1u);
  EXPECT_EQ(m.R(2), 0u);
  m.Run();
  EXPECT_EQ(m.cpu.pc, 32u) << "exit as the last instruction leaves pc at the end";
  EXPECT_EQ(m.R(2), 1u);
  m.Run();
  EXPECT_EQ(m.cpu.pc, 32u) << "a run from the end ends at once";
}

TEST(ControlFlow, StackOverflowEndsTheRunOnThePushingInstruction) {
  Program p;
  p.Add(kU, Opcode::Inc, {1}).Add(kL, Opcode::Call, {0});  // endless recursion
  Machine m(p);
  // The low limit must be set before the run. 1024 calls fit; pass 1025 still increments r1, then
  // its Call fails with pc left on it at 8.
  m.cpu.callStack.SetDepthLimit(1024);
  m.Run();
  EXPECT_EQ(m.cpu.pc, 8u);
  EXPECT_EQ(m.cpu.callStack.Count(), 1024u);
  EXPECT_EQ(m.R(1), 1025u);
  EXPECT_EQ(m.cpu.lastEnd.reason, ORBEL_END_CALL_STACK_FULL);
  EXPECT_EQ(m.cpu.lastEnd.pc, 8u);

  Program q;
  q.Add(kUM, Opcode::Push, {7}).Add(kL, Opcode::Jmp, {0});
  Machine n(q);
  n.cpu.dataStack.SetDepthLimit(512);
  n.Run();
  EXPECT_EQ(n.cpu.pc, 0u);
  EXPECT_EQ(n.cpu.dataStack.Count(), 512u);
  EXPECT_EQ(n.cpu.lastEnd.reason, ORBEL_END_DATA_STACK_FULL);
  EXPECT_EQ(n.cpu.lastEnd.pc, 0u);
}

}  // namespace
}  // namespace orbelrt::test
