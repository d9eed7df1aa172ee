// Decoding a validated stream into plain instruction records, and the
// mnemonic names, for tools, tests and fuzzers.
#include "byte_order.h"
#include "image.h"
#include "instruction_table.h"

namespace orbelrt {

std::vector<DecodedInstruction> DecodeStream(const uint8_t *stream, size_t length) {
  std::vector<DecodedInstruction> out;
  size_t offset = 0;
  // Stops at the first byte that cannot start an instruction, so even an
  // unvalidated stream is never read beyond its length.
  while (length - offset >= 8) {
    const uint8_t *p = stream + offset;
    const uint8_t size = p[2];
    if ((size != 8 && size != 12 && size != 16) || length - offset < size) break;
    DecodedInstruction d;
    d.address = static_cast<uint32_t>(offset);
    d.form = p[0];
    d.opcode = p[1];
    d.size = size;
    d.count = static_cast<uint8_t>((size - 4) / 4);
    for (int i = 0; i < d.count; ++i) d.operands[i] = OperandAt(p, i);
    out.push_back(d);
    offset += size;
  }
  return out;
}

const char *OpcodeMnemonic(uint8_t opcode) {
  return opcode < kOpcodeCount ? kInstructionInfo[opcode].mnemonic : nullptr;
}

}  // namespace orbelrt
