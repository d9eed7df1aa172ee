// Reading the untyped 32-bit register cells in the type of a form.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "instruction_table.h"

namespace orbelrt {

template <ValueType type>
using ValueOf = std::conditional_t<type == ValueType::I, int32_t,
                                   std::conditional_t<type == ValueType::F, float, uint32_t>>;

template <class T>
inline T FromBits(uint32_t bits) {
  return std::bit_cast<T>(bits);
}
template <class T>
inline uint32_t ToBits(T value) {
  return std::bit_cast<uint32_t>(value);
}

// Truth value: non-zero; for floats, unequal to 0.0 (so -0.0 is false, NaN true).
template <class T>
inline bool Truth(T value) {
  return value != T(0);
}
template <class T>
inline T FromTruth(bool truth) {
  return truth ? T(1) : T(0);
}

}  // namespace orbelrt
