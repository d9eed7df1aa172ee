// Every opcode in every form of every operand count, on a table of edge
// values (0, ±1, INT_MIN, INT_MAX, 0xFFFFFFFF, ±0.0, NaN, ±inf, values at
// the limits of fti, shift counts beyond 31, division by zero), and with
// operands aliasing the destination: the JIT gives the port traffic and
// the final state of the reference engine, with VM registers kept in
// machine registers and with none kept.
#include <gtest/gtest.h>

#include "engine_run.h"
#include "instruction_table.h"
#include "jit_state.h"

namespace orbeljit {
namespace {

using orbelrt::Opcode;
using orbelrt::Role;
using orbelrt::Shape;

constexpr uint32_t kEdgeValues[] = {
    0u,          1u,          0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 2u,          31u,         33u,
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
constexpr size_t kValueCount = sizeof kEdgeValues / sizeof kEdgeValues[0];

// Form codes used by the scaffolding around the instruction under test.
constexpr uint8_t kRegImm = 70, kImm = 36, kRegs = 32;

class Stream {
 public:
  size_t Add(uint8_t form, Opcode opcode, const std::vector<uint32_t> &operands) {
    return AddRaw(form, static_cast<uint8_t>(opcode), operands);
  }
  size_t AddRaw(uint8_t form, uint8_t opcode, const std::vector<uint32_t> &operands) {
    const size_t at = bytes_.size();
    bytes_.insert(bytes_.end(), {form, opcode, static_cast<uint8_t>(4 + 4 * operands.size()), 0});
    for (uint32_t v : operands)
      for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return at;
  }
  uint32_t Here() const { return static_cast<uint32_t>(bytes_.size()); }
  void Patch(size_t instruction, int operand, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_[instruction + 4 + 4 * operand + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  // An uncompressed image with a register file of the minimum size.
  std::vector<uint8_t> Image() const {
    std::vector<uint8_t> image(9 + bytes_.size(), 0);
    std::copy(bytes_.begin(), bytes_.end(), image.begin() + 9);
    return image;
  }

 private:
  std::vector<uint8_t> bytes_;
};

struct InstructionForm {
  uint8_t opcode;
  int count;
  uint8_t form;
  int aliasing;  // registers of operands 1..3: 0: 1 2 3; 1: 1 1 2; 2: 1 2 1
};

// Blocks of: registers 1..3 and compareValue set from the table, the
// instruction under test, a marker set only when it falls through, and the
// registers written to port 0.
std::vector<uint8_t> ProgramFor(const InstructionForm &f) {
  static constexpr uint32_t kRegisters[3][3] = {{1, 2, 3}, {1, 1, 2}, {1, 2, 1}};
  const Shape shape = orbelrt::ShapeOf(f.opcode, f.count);
  const orbelrt::OperandRoles roles = orbelrt::RolesOf(shape, orbelrt::kInstructionInfo[f.opcode].types, f.form);
  Stream s;
  s.Add(kRegImm, Opcode::Anew, {5, 8});  // handle 1: a live array of 8 elements
  s.Add(kImm, Opcode::Siop, {9});
  for (size_t i = 0; i < kValueCount; ++i) {
    for (size_t j = 0; j < kValueCount; ++j) {
      s.Add(kRegImm, Opcode::Set, {1, kEdgeValues[i]});
      s.Add(kRegImm, Opcode::Set, {2, kEdgeValues[j]});
      s.Add(kRegImm, Opcode::Set, {3, kEdgeValues[(i + j) % kValueCount]});
      s.Add(kImm, Opcode::Cmp, {kEdgeValues[(3 * i + j + 1) % kValueCount]});
      const uint32_t immediate = kEdgeValues[(i * 7 + j) % kValueCount];
      std::vector<uint32_t> operands;
      int targetOperand = -1;
      for (int k = 0; k < f.count; ++k) {
        switch (roles.roles[k]) {
          case Role::Register: operands.push_back(kRegisters[f.aliasing][k]); break;
          case Role::Immediate: operands.push_back(immediate); break;
          case Role::Target: operands.push_back(0); targetOperand = k; break;
          case Role::Unused: operands.push_back(0xDEADBEEFu); break;
        }
      }
      const size_t under = s.AddRaw(f.form, f.opcode, operands);
      s.Add(kRegImm, Opcode::Set, {4, 7});
      if (targetOperand >= 0) s.Patch(under, targetOperand, s.Here());
      s.Add(kImm, Opcode::Siop, {0});
      s.Add(128, Opcode::Out, {1, 2, 3});
      s.Add(kRegs, Opcode::Out, {4});
      s.Add(kRegImm, Opcode::Set, {4, 0});
      s.Add(kImm, Opcode::Siop, {9});
    }
  }
  return s.Image();
}

std::vector<InstructionForm> AllForms() {
  std::vector<InstructionForm> forms;
  for (int opcode = 0; opcode < orbelrt::kOpcodeCount; ++opcode) {
    for (int count = 1; count <= 3; ++count) {
      if (orbelrt::ShapeOf(static_cast<uint8_t>(opcode), count) == Shape::None) continue;
      const int first = count == 1 ? 32 : count == 2 ? 64 : 128, last = count == 1 ? 38 : count == 2 ? 72 : 133;
      for (int form = first; form <= last; ++form)
        for (int aliasing = 0; aliasing < (count == 1 ? 1 : 3); ++aliasing)
          forms.push_back({static_cast<uint8_t>(opcode), count, static_cast<uint8_t>(form), aliasing});
    }
  }
  return forms;
}

class EdgeValues : public testing::TestWithParam<InstructionForm> {};

TEST_P(EdgeValues, JitMatchesReference) {
  const std::vector<uint8_t> image = ProgramFor(GetParam());
  RunOptions options;
  // ret returns to the end of the program; the call stack is otherwise empty.
  options.prepare = [&](orbelrt::VirtualCpu &cpu) { cpu.callStack.Push(static_cast<uint32_t>(cpu.code.size())); };
  const FinalState expected = RunOn(RunReferenceEngine, image, options);
  const orbelrt::JitLimits saved = orbelrt::Limits();
  for (const orbelrt::JitLimits limits : {saved, orbelrt::JitLimits{0, 0}}) {
    orbelrt::Limits() = limits;
    const FinalState actual = RunOn(RunJitEngine, image, options);
    orbelrt::Limits() = saved;
    EXPECT_EQ(Difference(expected, actual), "") << "with " << limits.gp << " + " << limits.xmm << " cached registers";
  }
}

INSTANTIATE_TEST_SUITE_P(AllForms, EdgeValues, testing::ValuesIn(AllForms()),
                         [](const testing::TestParamInfo<InstructionForm> &info) {
                           return std::string(orbelrt::kInstructionInfo[info.param.opcode].mnemonic) + "_" +
                                  std::to_string(info.param.count) + "_form" + std::to_string(info.param.form) +
                                  "_alias" + std::to_string(info.param.aliasing);
                         });

}  // namespace
}  // namespace orbeljit
