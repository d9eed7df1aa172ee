// Validation of an instruction stream, once at load time, so that the
// dispatch loop needs no per-instruction checks: every instruction has a
// handler, every register operand lies inside the register file and every
// target is an instruction start or the end of the stream.
#include <vector>

#include "image.h"
#include "instruction_table.h"

namespace orbelrt {
namespace {

std::string At(uint32_t offset, const std::string &what) {
  return "instruction at offset " + std::to_string(offset) + ": " + what;
}

}  // namespace

std::string ValidateStream(const uint8_t *stream, size_t length, uint32_t registerCount,
                           uint32_t *faultOffset) {
  uint32_t scratch = 0;
  if (faultOffset == nullptr) faultOffset = &scratch;
  *faultOffset = 0;
  if (length > kMaxStreamBytes) return "instruction stream beyond the limit of " + std::to_string(kMaxStreamBytes) + " bytes";

  // Instruction sizes are multiples of 4, so starts are tracked per word.
  std::vector<bool> isStart(length / 4 + 1, false);
  struct PendingTarget {
    uint32_t instruction;
    int operand;
    uint32_t target;
  };
  std::vector<PendingTarget> targets;

  size_t offset = 0;
  while (offset < length) {
    const uint32_t here = static_cast<uint32_t>(offset);
    *faultOffset = here;
    const uint8_t *p = stream + offset;
    orbelisa::Instruction instruction;
    switch (orbelisa::DecodeInstruction(p, length - offset, &instruction)) {
      case orbelisa::DecodeStatus::Ok: break;
      case orbelisa::DecodeStatus::TooShort:
        return At(here, "truncated: " + std::to_string(length - offset) + " bytes left");
      case orbelisa::DecodeStatus::BadLength:
        return At(here, "size byte " + std::to_string(p[2]) + " is not 8, 12 or 16");
      case orbelisa::DecodeStatus::RunsPastEnd:
        return At(here, "truncated: size " + std::to_string(p[2]) + " runs past the end");
    }
    const uint8_t form = instruction.form, opcode = instruction.opcode, size = instruction.Length();
    const int count = instruction.count;
    if (opcode >= kOpcodeCount) return At(here, "opcode " + std::to_string(opcode) + " beyond " + std::to_string(kOpcodeCount - 1));
    const Shape shape = ShapeOf(opcode, count);
    if (shape == Shape::None)
      return At(here, std::string(kInstructionInfo[opcode].mnemonic) + " has no " + std::to_string(count) +
                          "-operand form");
    if (orbelisa::FormOf(form).count != count)
      return At(here, "form " + std::to_string(form) + " is not a " + std::to_string(count) + "-operand form");
    const OperandRoles roles = RolesOf(shape, kInstructionInfo[opcode].types, form);
    for (int i = 0; i < count; ++i) {
      const uint32_t value = instruction.operands[i];
      if (roles.roles[i] == Role::Register && value >= registerCount)
        return At(here, "operand " + std::to_string(i + 1) + " names register " + std::to_string(value) +
                            " of a file of " + std::to_string(registerCount));
      if (roles.roles[i] == Role::Target) targets.push_back({here, i, value});
    }
    isStart[offset / 4] = true;
    offset += size;
  }
  isStart[length / 4] = (length % 4 == 0);  // the end of the stream is a valid target

  for (const PendingTarget &t : targets) {
    const bool valid = t.target == length || (t.target < length && t.target % 4 == 0 && isStart[t.target / 4]);
    if (!valid) {
      *faultOffset = t.instruction;
      return At(t.instruction, "operand " + std::to_string(t.operand + 1) + " targets offset " +
                                   std::to_string(t.target) + ", not an instruction start");
    }
  }
  return {};
}

}  // namespace orbelrt
