// Little-endian, unaligned 32-bit fields of images and instructions.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "orbel/instruction_codec.h"

namespace orbelrt {

inline uint32_t LoadLittle32(const uint8_t *bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
  return value;
}

// Operand i (0-based) of the instruction starting at `instruction`.
inline uint32_t OperandAt(const uint8_t *instruction, int i) {
  return LoadLittle32(instruction + orbelisa::OperandOffset(i));
}

}  // namespace orbelrt
