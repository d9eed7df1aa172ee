// siop, in and out, and the port table.
#include "machine.h"

namespace orbelrt::test {
namespace {

// Runs small siop, in and out programs on the test thread and records each handler call in one
// shared list, which the fixture empties before each test. The handlers receive pointers to the
// register cells themselves, so the tests compare addresses as well as values. Because Machine
// runs synchronously, the list is complete once Run returns.
struct RecordedCall {
  ORBEL_cpu *cpu;
  int32_t port, direction;
  uint32_t *cells[3];
  uint32_t values[3];
};
std::vector<RecordedCall> calls;

void Record(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  RecordedCall call{cpu, port, direction, {r1, r2, r3}, {}};
  // Copies the values at call time, since later instructions may change the cells; a missing
  // operand arrives as null and is recorded as 0.
  for (int i = 0; i < 3; ++i) call.values[i] = call.cells[i] ? *call.cells[i] : 0;
  calls.push_back(call);
}
void StoreFortyTwo(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  // Recording first keeps the value the cell had before 42 replaces it.
  Record(cpu, port, direction, r1, r2, r3);
  *r1 = 42;
}

class Ports : public testing::Test {
 protected:
  void SetUp() override { calls.clear(); }
};

TEST_F(Ports, WithoutSiopPortZeroIsAddressed) {
  Program p;
  p.Add(kU, Opcode::Out, {1});
  Machine m(p);
  SetPortHandler(m.cpu, 0, Record);
  m.R(1) = 5;
  m.Run();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].port, 0);
  EXPECT_EQ(calls[0].direction, ORBEL_PORT_OUT);
  EXPECT_EQ(calls[0].cpu, HandleOf(&m.cpu));
  EXPECT_EQ(calls[0].values[0], 5u);
}

TEST_F(Ports, OutPassesTheNamedCellsAndNullForMissingOnes) {
  Program p;
  p.Add(kUM, Opcode::Siop, {3}).Add(kIR, Opcode::Out, {7, 9});
  Machine m(p);
  SetPortHandler(m.cpu, 3, Record);
  m.Run();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].port, 3);
  EXPECT_EQ(calls[0].direction, ORBEL_PORT_OUT);
  EXPECT_EQ(calls[0].cells[0], &m.R(7));
  EXPECT_EQ(calls[0].cells[1], &m.R(9));
  EXPECT_EQ(calls[0].cells[2], nullptr);
}

TEST_F(Ports, InStoresThroughTheCellsForTheNextInstruction) {
  Program p;
  // The first in stores 42 in register 4 and the add makes it 43, so the write must be visible at
  // once. The last in has an immediate third operand, yet 77 is taken as a register number.
  p.Add(kI, Opcode::In, {4}).Add(kIM2, Opcode::Add, {4, 1}).Add(kFRM, Opcode::In, {1, 2, 77});
  Machine m(p);
  SetPortHandler(m.cpu, 0, StoreFortyTwo);
  m.Run();
  EXPECT_EQ(m.R(4), 43u);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].direction, ORBEL_PORT_IN);
  EXPECT_EQ(calls[1].cells[2], &m.R(77)) << "in takes every operand as a register";
  EXPECT_EQ(m.R(1), 42u);
}

TEST_F(Ports, SiopSelection) {
  // Immediate u and i forms give the operand itself, register u and i forms the content of that
  // register, and f and label forms port 0. A result above 254 also selects port 0, as the rows
  // with 255 and 1000 show.
  const struct {
    uint8_t form;
    uint32_t operand, registerValue;
    int32_t port;
  } cases[] = {
      {kUM, 254, 0, 254}, {kIM, 7, 0, 7},   {kU, 5, 12, 12},    {kI, 5, 13, 13},
      {kF, 5, 14, 0},     {kFM, 9, 0, 0},   {kL, 9, 0, 0},      {kUM, 255, 0, 0},
      {kIM, 0xFFFFFFFF, 0, 0},              {kU, 5, 1000, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "form " << int(c.form) << " operand " << c.operand);
    // The fixture clears the list once per test, not once per row.
    calls.clear();
    Program p;
    p.Add(c.form, Opcode::Siop, {c.operand}).Add(kU, Opcode::Out, {1});
    Machine m(p);
    // With a handler on every valid port, a wrong selection shows up as a wrong port number and
    // not as a missing call.
    for (int port = 0; port < 255; ++port) SetPortHandler(m.cpu, port, Record);
    m.R(5) = c.registerValue;
    m.Run();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].port, c.port);
  }
}

TEST_F(Ports, MissingHandlersAndBadPortNumbers) {
  Program p;
  p.Add(kUM, Opcode::Siop, {9}).Add(kU, Opcode::In, {1}).Add(kUM, Opcode::Siop, {0}).Add(kU, Opcode::Out, {1});
  Machine m(p);
  SetPortHandler(m.cpu, -1, Record);
  SetPortHandler(m.cpu, 255, Record);
  SetPortHandler(m.cpu, 0x7FFFFFFF, Record);
  m.Run();
  EXPECT_TRUE(calls.empty());
  // Four instructions of 8 bytes end at 32: a port without a handler is passed over and the run
  // still reaches the end.
  EXPECT_EQ(m.cpu.pc, 32u);

  SetPortHandler(m.cpu, 9, Record);
  SetPortHandler(m.cpu, 0, StoreFortyTwo);
  SetPortHandler(m.cpu, 0, Record);  // replaces
  SetPortHandler(m.cpu, 9, nullptr);  // empties
  ResetCpu(m.cpu);
  m.Run();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].port, 0);
  // Port 9 is empty again, so in leaves the register alone, and on port 0 the replaced handler no
  // longer stores 42.
  EXPECT_EQ(m.R(1), 0u);
}

TEST_F(Ports, ResetKeepsHandlersAndSelectsPortZero) {
  Program p;
  // The out stands before the siop, so in the second run it uses whatever port reset left
  // selected; without that it would go to port 4.
  p.Add(kU, Opcode::Out, {1}).Add(kUM, Opcode::Siop, {4});
  Machine m(p);
  SetPortHandler(m.cpu, 0, Record);
  SetPortHandler(m.cpu, 4, Record);
  m.Run();
  EXPECT_EQ(m.cpu.ports.selected, 4u);
  ResetCpu(m.cpu);
  EXPECT_EQ(m.cpu.ports.selected, 0u);
  m.Run();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].port, 0);
}

}  // namespace
}  // namespace orbelrt::test
