// Every opcode in every form with a handler, on edge values (0, ±1,
// INT_MIN, INT_MAX, 0xFFFFFFFF, ±0.0, NaN, ±inf, ±1.0, large floats, shift
// counts, and so division by zero): one program per opcode and form runs
// the instruction on every pair of values and pushes the registers after
// each, and every engine must leave what the reference engine leaves.
#include "byte_order.h"
#include "engine_harness.h"
#include "program_builder.h"

namespace orbelrt::enginetest {
namespace {

constexpr uint32_t kEdges[] = {
    0u, 1u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 2u, 31u, 32u,
    0x3F800000u /* 1.0 */, 0xBF800000u /* -1.0 */, 0x7FC00000u /* NaN */, 0x7F800000u /* inf */,
    0xFF800000u /* -inf */, 0x4F000000u /* 2^31 */, 0x5F000000u /* 2^63 */, 0x3F000000u /* 0.5 */,
};
constexpr uint8_t kForms[3][9] = {
    {32, 33, 34, 35, 36, 37, 38}, {64, 65, 66, 67, 68, 69, 70, 71, 72}, {128, 129, 130, 131, 132, 133}};
constexpr int kFormCount[3] = {7, 9, 6};

// Opcodes whose transfers, ports or end would cut the sweep short; the
// corpus, the fuzzer and the hostile images cover them.
bool Swept(Opcode op) {
  switch (op) {
    case Opcode::Exit: case Opcode::Jmp: case Opcode::Call: case Opcode::Ret: case Opcode::In: case Opcode::Out:
      return false;
    default:
      return true;
  }
}

struct Emitter {
  std::vector<uint8_t> stream;
  uint32_t Put(uint8_t form, Opcode op, const std::vector<uint32_t> &operands) {
    const uint32_t at = static_cast<uint32_t>(stream.size());
    stream.insert(stream.end(), {form, static_cast<uint8_t>(op), static_cast<uint8_t>(4 + 4 * operands.size()), 0});
    for (uint32_t v : operands) test::PutLittle32(stream, v);
    return at;
  }
  void Patch(uint32_t at, int operand, uint32_t value) {
    for (int i = 0; i < 4; ++i) stream[at + 4 + 4 * operand + i] = static_cast<uint8_t>(value >> (8 * i));
  }
};

// An array of 40 elements first (its handle is 1, one of the edge values);
// then for every pair (x, y): r1 = x, r2 = y, r3 = x ^ y, compareValue = y,
// the instruction (operands by their role: registers 1, 2, 3 by position,
// otherwise y, a target past a marker push), and r1..r3 pushed.
std::vector<uint8_t> Sweep(Opcode op, int count, uint8_t form) {
  Emitter e;
  e.Put(70, Opcode::Anew, {4, 40});
  const OperandRoles roles = RolesOf(ShapeOf(static_cast<uint8_t>(op), count), kInstructionInfo[int(op)].types, form);
  for (uint32_t x : kEdges) {
    for (uint32_t y : kEdges) {
      e.Put(70, Opcode::Set, {1, x});
      e.Put(70, Opcode::Set, {2, y});
      e.Put(70, Opcode::Set, {3, x ^ y});
      e.Put(36, Opcode::Cmp, {y});
      std::vector<uint32_t> operands;
      int label = -1;
      for (int k = 0; k < count; ++k) {
        if (roles.roles[k] == Role::Register) operands.push_back(uint32_t(k + 1));
        else if (roles.roles[k] != Role::Target) operands.push_back(y);
        else {
          operands.push_back(0);
          label = k;
        }
      }
      const uint32_t at = e.Put(form, op, operands);
      e.Put(36, Opcode::Push, {0xDEADu});
      if (label >= 0) e.Patch(at, label, static_cast<uint32_t>(e.stream.size()));
      for (uint32_t r : {1u, 2u, 3u}) e.Put(32, Opcode::Push, {r});
    }
  }
  return test::Program::RawImage(e.stream, 0);
}

TEST(EngineEdgeValues, EveryOpcodeAndFormAgrees) {
  const std::vector<EngineChoice> engines = AvailableEngines();
  int swept = 0;
  for (int opcode = 0; opcode < kOpcodeCount; ++opcode) {
    const Opcode op = static_cast<Opcode>(opcode);
    if (!Swept(op)) continue;
    for (int count = 1; count <= 3; ++count) {
      if (ShapeOf(static_cast<uint8_t>(opcode), count) == Shape::None) continue;
      for (int f = 0; f < kFormCount[count - 1]; ++f) {
        const uint8_t form = kForms[count - 1][f];
        const std::vector<uint8_t> image = Sweep(op, count, form);
        const std::string what = std::string(kInstructionInfo[opcode].mnemonic) + " form " + std::to_string(form);
        const Snapshot want = RunOn(0, image, "", 0);
        ASSERT_EQ(want.end.reason, ORBEL_END_PROGRAM) << what;
        ASSERT_GE(want.dataStack.size(), std::size(kEdges) * std::size(kEdges) * 3) << what;
        for (const EngineChoice &engine : engines) {
          if (engine.index == 0) continue;
          ExpectSameState(want, RunOn(engine.index, image, "", 0), what + " on " + engine.name);
          // And counted: the budget ends one instruction before the end.
          const uint64_t all = RunOn(0, image, "", ~uint64_t{0}).end.executed;
          ExpectSameState(RunOn(0, image, "", all - 1), RunOn(engine.index, image, "", all - 1),
                          what + " on " + engine.name + " with a budget");
        }
        ++swept;
      }
    }
  }
  EXPECT_GT(swept, 150);
}

}  // namespace
}  // namespace orbelrt::enginetest
