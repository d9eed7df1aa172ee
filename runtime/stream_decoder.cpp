// Decoding a validated stream into plain instruction records, and the
// mnemonic names, for tools, tests and fuzzers.
#include "image.h"
#include "instruction_table.h"

namespace orbelrt {

std::vector<DecodedInstruction> DecodeStream(const uint8_t *stream, size_t length) {
  std::vector<DecodedInstruction> out;
  size_t offset = 0;
  // Stops at the first byte that cannot start an instruction, so even an
  // unvalidated stream is never read beyond its length.
  orbelisa::Instruction instruction;
  while (offset < length &&
         orbelisa::DecodeInstruction(stream + offset, length - offset, &instruction) == orbelisa::DecodeStatus::Ok) {
    DecodedInstruction d;
    d.address = static_cast<uint32_t>(offset);
    d.form = instruction.form;
    d.opcode = instruction.opcode;
    d.size = instruction.Length();
    d.count = instruction.count;
    for (int i = 0; i < orbelisa::kMaxOperands; ++i) d.operands[i] = instruction.operands[i];
    out.push_back(d);
    offset += d.size;
  }
  return out;
}

const char *OpcodeMnemonic(uint8_t opcode) {
  return opcode < kOpcodeCount ? kInstructionInfo[opcode].mnemonic : nullptr;
}

}  // namespace orbelrt
