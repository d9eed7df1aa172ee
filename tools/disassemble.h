// Renders a validated instruction stream as readable assembly: addresses,
// mnemonics, typed operands, and "l_N:" lines at every jump and call target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orbeltool {

// Text of one operand of an instruction with the given form code (operand
// index 0..2): "u[r3]", "l[l_24]", "-5", "1.5".
std::string OperandText(uint8_t form, int index, uint32_t value);

// Disassembles a whole image. On a malformed image returns false and sets
// *error to the validator's message.
bool DisassembleImage(const std::vector<uint8_t> &image, std::string *text, std::string *error);

}  // namespace orbeltool
