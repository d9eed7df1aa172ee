// anew, aset, aget, afree in programs, and their release by reset and load.
#include "machine.h"

namespace orbelrt::test {
namespace {

TEST(Arrays, MakeSetGet) {
  Program p;
  p.Add(kUM2, Opcode::Anew, {1, 10})
      .Add(kURM, Opcode::Aget, {1, 2, 9})   // r2 = a[9]
      .Add(kURM, Opcode::Aset, {1, 3, 9})   // a[9] = r3
      .Add(kURR, Opcode::Aget, {1, 4, 5});  // r4 = a[r5]
  Machine m(p);
  m.R(2) = 55;
  m.R(3) = 7;
  m.R(5) = 9;
  m.Run();
  EXPECT_NE(m.R(1), 0u);
  EXPECT_EQ(m.R(2), 0u);
  EXPECT_EQ(m.R(4), 7u);
}

TEST(Arrays, ElementsAreRawBits) {
  Program p;
  p.Add(kUR, Opcode::Anew, {1, 2})   // count from r2
      .Add(kURR, Opcode::Aset, {1, 3, 4})
      .Add(kURR, Opcode::Aget, {1, 5, 4});
  Machine m(p);
  m.R(2) = 3;
  m.R(3) = Bits(-2.5f);
  m.R(4) = 2;
  m.Run();
  EXPECT_EQ(m.R(5), Bits(-2.5f));
}

TEST(Arrays, BadAccessesTouchNothingAndReadZero) {
  Program p;
  p.Add(kUM2, Opcode::Anew, {1, 4})
      .Add(kUM2, Opcode::Anew, {2, 4})
      .Add(kURM, Opcode::Aset, {2, 9, 0})     // b[0] = 99
      .Add(kURM, Opcode::Aset, {1, 9, 4})     // index == length: ignored
      .Add(kURM, Opcode::Aget, {1, 10, 4})    // reads 0
      .Add(kURR, Opcode::Aset, {1, 9, 11})    // index 0xFFFFFFFF: ignored
      .Add(kURM, Opcode::Aget, {12, 13, 0})   // never-made handle: 0
      .Add(kU, Opcode::Afree, {1})
      .Add(kURM, Opcode::Aget, {1, 14, 0})    // stale handle: 0
      .Add(kURM, Opcode::Aset, {1, 9, 0})     // stale handle: ignored
      .Add(kF, Opcode::Afree, {1})            // second afree: nothing
      .Add(kURM, Opcode::Aget, {2, 15, 0});   // b untouched
  Machine m(p);
  m.R(9) = 99;
  m.R(10) = m.R(13) = m.R(14) = 1234;
  m.R(11) = 0xFFFFFFFF;
  m.R(12) = 0x00ABCDEF;
  m.Run();
  EXPECT_NE(m.R(1), m.R(2));
  EXPECT_EQ(m.R(10), 0u);
  EXPECT_EQ(m.R(13), 0u);
  EXPECT_EQ(m.R(14), 0u);
  EXPECT_EQ(m.R(15), 99u);
  EXPECT_EQ(m.cpu.arrays.LiveCount(), 1u);
}

TEST(Arrays, FormsWithoutACountMakeEmptyArrays) {
  Program p;
  p.Add(kIR, Opcode::Anew, {1, 2})          // i form: no count
      .Add(kUM2, Opcode::Anew, {3, 0})      // count 0
      .Add(kURM, Opcode::Aset, {1, 4, 0})
      .Add(kURM, Opcode::Aget, {1, 5, 0})
      .Add(kU, Opcode::Afree, {3})
      .Add(kUM2, Opcode::Anew, {6, 0xFFFFFFFF})  // beyond the limit: handle 0
      .Add(kIRM, Opcode::Aget, {6, 7, 0});       // i form: no effect
  Machine m(p);
  m.R(2) = 5;
  m.R(4) = 8;
  m.R(5) = m.R(7) = 1234;
  m.Run();
  EXPECT_NE(m.R(1), 0u);
  EXPECT_NE(m.R(3), 0u);
  EXPECT_EQ(m.R(5), 0u);
  EXPECT_EQ(m.R(6), 0u);
  EXPECT_EQ(m.R(7), 1234u);
  EXPECT_EQ(m.cpu.arrays.LiveCount(), 1u);
}

TEST(Arrays, ResetAndLoadReleaseUnfreedArrays) {
  Program p;
  p.Add(kUM2, Opcode::Anew, {1, 100}).Add(kUM2, Opcode::Anew, {2, 100});
  Machine m(p);
  m.Run();
  EXPECT_EQ(m.cpu.arrays.LiveCount(), 2u);
  ResetCpu(m.cpu);
  EXPECT_EQ(m.cpu.arrays.LiveCount(), 0u);
  EXPECT_EQ(m.R(1), 0u);
  m.Run();
  EXPECT_EQ(m.cpu.arrays.LiveCount(), 2u);
  std::vector<uint8_t> image = p.Image();
  LoadImage(m.cpu, image.data(), image.size());
  EXPECT_EQ(m.cpu.arrays.LiveCount(), 0u);
}

}  // namespace
}  // namespace orbelrt::test
