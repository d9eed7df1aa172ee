// Every opcode in every form of every operand count, on a table of edge
// values (0, ±1, INT_MIN, INT_MAX, 0xFFFFFFFF, ±0.0, NaN, ±inf, values at
// the limits of fti, shift counts 31, 32 and 33, and so division by zero),
// and with operands aliasing the destination: every engine (the JIT with VM
// registers kept in machine registers and with none kept) gives the port
// traffic and the final state of the reference engine, run whole and with a
// budget that ends one instruction before the end.
#include <algorithm>

#include "engine_harness.h"
#include "instruction_table.h"
#include "orbel/instruction_codec.h"
#include "orbel/instruction_rows.h"
#include "program_builder.h"

namespace orbelrt::enginetest {
namespace {

constexpr uint32_t kEdgeValues[] = {
    0u,          1u,          0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 2u,          31u,         32u,         33u,
    0x3F800000u,  // 1.0
    0xBF800000u,  // -1.0
    0x7FC00000u,  // NaN
    0xFFC00001u,  // negative NaN with a payload
    0x7F800000u,  // +inf
    0xFF800000u,  // -inf
    0x4F000000u,  // 2^31
    0xCF000000u,  // -2^31
    0x5F000000u,  // 2^63
    0xDF000000u,  // -2^63
    0xC0200000u,  // -2.5
    0x3F000000u,  // 0.5
};
constexpr size_t kValueCount = std::size(kEdgeValues);

using test::kU;
using test::kUM;
using test::kUM2;
using test::kURR;

struct InstructionForm {
  uint8_t opcode;
  int count;
  uint8_t form;
  int aliasing;  // registers of operands 1..3: 0: 1 2 3; 1: 1 1 2; 2: 1 2 1
};

void Append(std::vector<uint8_t> &stream, uint8_t form, Opcode opcode, std::initializer_list<uint32_t> operands) {
  orbelisa::AppendInstruction(stream, form, static_cast<uint8_t>(opcode), operands);
}

// Blocks of: registers 1..3 and compareValue set from the table, the
// instruction under test (operands by their role: registers by the
// aliasing, an immediate from the table, a target past the marker), a
// marker set only when it falls through, and the registers written to
// port 0. Before them an array of 8 elements (handle 1, one of the edge
// values) and port 9 selected, which the instruction may use.
std::vector<uint8_t> ProgramFor(const InstructionForm &f) {
  static constexpr uint32_t kRegisters[3][3] = {{1, 2, 3}, {1, 1, 2}, {1, 2, 1}};
  const OperandRoles roles = RolesOf(ShapeOf(f.opcode, f.count), kInstructionInfo[f.opcode].types, f.form);
  std::vector<uint8_t> s;
  Append(s, kUM2, Opcode::Anew, {5, 8});
  Append(s, kUM, Opcode::Siop, {9});
  for (size_t i = 0; i < kValueCount; ++i) {
    for (size_t j = 0; j < kValueCount; ++j) {
      Append(s, kUM2, Opcode::Set, {1, kEdgeValues[i]});
      Append(s, kUM2, Opcode::Set, {2, kEdgeValues[j]});
      Append(s, kUM2, Opcode::Set, {3, kEdgeValues[(i + j) % kValueCount]});
      Append(s, kUM, Opcode::Cmp, {kEdgeValues[(3 * i + j + 1) % kValueCount]});
      orbelisa::Instruction under{f.form, f.opcode, static_cast<uint8_t>(f.count), {0, 0, 0}};
      int target = -1;
      for (int k = 0; k < f.count; ++k) {
        switch (roles.roles[k]) {
          case Role::Register: under.operands[k] = kRegisters[f.aliasing][k]; break;
          case Role::Immediate: under.operands[k] = kEdgeValues[(i * 7 + j) % kValueCount]; break;
          case Role::Target: target = k; break;
          case Role::Unused: under.operands[k] = 0xDEADBEEFu; break;
        }
      }
      const size_t at = s.size();
      orbelisa::AppendInstruction(s, under);
      Append(s, kUM2, Opcode::Set, {4, 7});
      if (target >= 0) {
        under.operands[target] = static_cast<uint32_t>(s.size());
        orbelisa::EncodeInstruction(under, s.data() + at);
      }
      Append(s, kUM, Opcode::Siop, {0});
      Append(s, kURR, Opcode::Out, {1, 2, 3});
      Append(s, kU, Opcode::Out, {4});
      Append(s, kUM2, Opcode::Set, {4, 0});
      Append(s, kUM, Opcode::Siop, {9});
    }
  }
  return test::Program::RawImage(s, 0);
}

std::vector<InstructionForm> AllForms() {
  std::vector<InstructionForm> forms;
  for (int opcode = 0; opcode < kOpcodeCount; ++opcode) {
    for (int count = 1; count <= orbelisa::kMaxOperands; ++count) {
      if (ShapeOf(static_cast<uint8_t>(opcode), count) == Shape::None) continue;
      for (int f = 0; f < orbelisa::FormsWith(count); ++f)
        for (int aliasing = 0; aliasing < (count == 1 ? 1 : 3); ++aliasing)
          forms.push_back({static_cast<uint8_t>(opcode), count,
                           static_cast<uint8_t>(orbelisa::FirstFormCode(count) + f), aliasing});
    }
  }
  return forms;
}

class EdgeValues : public testing::TestWithParam<InstructionForm> {};

TEST_P(EdgeValues, EveryEngineMatchesReference) {
  const InstructionForm &f = GetParam();
  const std::vector<uint8_t> image = ProgramFor(f);
  RunOptions options;
  // ret returns to the end of the program; the call stack is otherwise empty.
  options.prepare = [](VirtualCpu &cpu) { cpu.callStack.Push(static_cast<uint32_t>(cpu.code.size())); };
  const Outcome want = RunOn(kReference, image, options);
  // Every block ran, unless the instruction stops the run or returns.
  const orbelisa::Flow flow = orbelisa::FlowOf(f.opcode);
  if (flow != orbelisa::Flow::Stop && flow != orbelisa::Flow::Return) {
    ASSERT_TRUE(want.finished);
    ASSERT_EQ(want.state.endReason, ORBEL_END_PROGRAM);
    ASSERT_GE(want.traffic.size(), kValueCount * kValueCount * 2 * kTrafficPerCall);
  }
  // Counted: the budget ends one instruction before the end.
  RunOptions budgeted = options;
  budgeted.budget = ~uint64_t{0};
  const uint64_t all = RunOn(kReference, image, budgeted).state.executed;
  budgeted.budget = all - 1;
  const Outcome wantBudgeted = RunOn(kReference, image, budgeted);
  for (const Contender &contender : Contenders(kCachedRegisters)) {
    ExpectSame(want, RunOn(contender, image, options), contender.name);
    ExpectSame(wantBudgeted, RunOn(contender, image, budgeted), contender.name + " with a budget");
  }
}

INSTANTIATE_TEST_SUITE_P(AllForms, EdgeValues, testing::ValuesIn(AllForms()),
                         [](const testing::TestParamInfo<InstructionForm> &info) {
                           return std::string(kInstructionInfo[info.param.opcode].mnemonic) + "_" +
                                  std::to_string(info.param.count) + "_form" + std::to_string(info.param.form) +
                                  "_alias" + std::to_string(info.param.aliasing);
                         });

// The sweep reaches every instruction the table has.
TEST(EngineEdgeValues, SweepReachesEveryOpcode) {
  const std::vector<InstructionForm> forms = AllForms();
  for (int opcode = 0; opcode < kOpcodeCount; ++opcode)
    EXPECT_TRUE(std::any_of(forms.begin(), forms.end(), [&](const InstructionForm &f) { return f.opcode == opcode; }))
        << kInstructionInfo[opcode].mnemonic;
  EXPECT_GT(forms.size(), 150u * 2);
}

}  // namespace
}  // namespace orbelrt::enginetest
