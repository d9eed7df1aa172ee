// What the data and arithmetic instructions compute, per value type. Each
// operation is written once; handler_shapes.h instantiates it per type and
// operand kind. Integer results wrap modulo 2^32.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "register_values.h"

namespace orbelrt {

template <Opcode op>
struct Semantics;

template <class T>
inline constexpr bool kIsFloat = std::is_floating_point_v<T>;

// Integer arithmetic goes through uint32_t so that signed overflow wraps.
template <class T>
inline T Wrap(uint32_t bits) {
  return static_cast<T>(bits);
}

// A float operation that yields NaN gives the same bits whichever way round
// a compiler put its operands (it may swap those of + and *, and SSE then
// returns the other operand's NaN): the first operand's NaN, quieted, else
// the second's, else the default NaN of x86 (sign set). Ordinary results
// pass with one compare.
[[gnu::noinline, gnu::cold]] inline float NanResult(float a, float b) {
  const uint32_t quiet = 0x00400000u;
  if (a != a) return std::bit_cast<float>(std::bit_cast<uint32_t>(a) | quiet);
  if (b != b) return std::bit_cast<float>(std::bit_cast<uint32_t>(b) | quiet);
  return std::bit_cast<float>(0xFFC00000u);
}
inline float FloatResult(float result, float a, float b) {
  if (result == result) [[likely]] return result;
  return NanResult(a, b);
}

template <>
struct Semantics<Opcode::Set> {
  template <class T> static T Apply(T, T s) { return s; }
};
template <>
struct Semantics<Opcode::Add> {
  template <class T> static T Apply(T a, T b) {
    if constexpr (kIsFloat<T>) return FloatResult(a + b, a, b);
    else return Wrap<T>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
  }
};
template <>
struct Semantics<Opcode::Sub> {
  template <class T> static T Apply(T a, T b) {
    if constexpr (kIsFloat<T>) return FloatResult(a - b, a, b);
    else return Wrap<T>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
  }
};
template <>
struct Semantics<Opcode::Mul> {
  template <class T> static T Apply(T a, T b) {
    if constexpr (kIsFloat<T>) return FloatResult(a * b, a, b);
    else return Wrap<T>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
  }
};
// Integer division never traps: x / 0 gives all ones (u: 0xFFFFFFFF, i: -1)
// and INT_MIN / -1 gives INT_MIN.
template <>
struct Semantics<Opcode::Div> {
  template <class T> static T Apply(T a, T b) {
    if constexpr (kIsFloat<T>) {
      return FloatResult(a / b, a, b);
    } else {
      if (b == 0) return static_cast<T>(~0u);
      if constexpr (std::is_signed_v<T>)
        if (a == std::numeric_limits<T>::min() && b == -1) return a;
      return a / b;
    }
  }
};
// x mod 0 gives x; INT_MIN mod -1 gives 0.
template <>
struct Semantics<Opcode::Mod> {
  template <class T> static T Apply(T a, T b) {
    if (b == 0) return a;
    if constexpr (std::is_signed_v<T>)
      if (b == -1) return 0;
    return a % b;
  }
};
template <>
struct Semantics<Opcode::And> {
  template <class T> static T Apply(T a, T b) { return FromTruth<T>(Truth(a) && Truth(b)); }
};
template <>
struct Semantics<Opcode::Or> {
  template <class T> static T Apply(T a, T b) { return FromTruth<T>(Truth(a) || Truth(b)); }
};
template <>
struct Semantics<Opcode::Xor> {
  template <class T> static T Apply(T a, T b) { return FromTruth<T>(Truth(a) != Truth(b)); }
};
template <>
struct Semantics<Opcode::Not> {
  template <class T> static T Apply(T, T s) { return FromTruth<T>(!Truth(s)); }
};
template <>
struct Semantics<Opcode::Band> {
  template <class T> static T Apply(T a, T b) { return a & b; }
};
template <>
struct Semantics<Opcode::Bor> {
  template <class T> static T Apply(T a, T b) { return a | b; }
};
template <>
struct Semantics<Opcode::Bxor> {
  template <class T> static T Apply(T a, T b) { return a ^ b; }
};
template <>
struct Semantics<Opcode::Bnot> {
  template <class T> static T Apply(T, T s) { return ~s; }
};
// Shift counts are taken mod 32: the low five bits, whatever the sign.
template <>
struct Semantics<Opcode::Shl> {
  template <class T> static T Apply(T a, T b) {
    return Wrap<T>(static_cast<uint32_t>(a) << (static_cast<uint32_t>(b) & 31));
  }
};
template <>
struct Semantics<Opcode::Shr> {
  template <class T> static T Apply(T a, T b) { return a >> (static_cast<uint32_t>(b) & 31); }
};

// In-place and conversion operations work on the raw bits of one cell.
template <>
struct Semantics<Opcode::Inc> {
  template <class T> static uint32_t Apply(uint32_t bits) {
    return ToBits(Semantics<Opcode::Add>::Apply<T>(FromBits<T>(bits), T(1)));
  }
};
template <>
struct Semantics<Opcode::Dec> {
  template <class T> static uint32_t Apply(uint32_t bits) {
    return ToBits(Semantics<Opcode::Sub>::Apply<T>(FromBits<T>(bits), T(1)));
  }
};
// The type letter names the integer side; f behaves as u.
template <>
struct Semantics<Opcode::Itf> {
  template <class T> static uint32_t Apply(uint32_t bits) {
    if constexpr (std::is_same_v<T, int32_t>) return ToBits(static_cast<float>(static_cast<int32_t>(bits)));
    else return ToBits(static_cast<float>(bits));
  }
};
// i: truncation to int32, NaN and out of range give INT_MIN. u and f:
// truncation to int64 keeping the low 32 bits, NaN and out of range give 0.
template <>
struct Semantics<Opcode::Fti> {
  template <class T> static uint32_t Apply(uint32_t bits) {
    const float value = FromBits<float>(bits);
    if constexpr (std::is_same_v<T, int32_t>) {
      if (value >= -2147483648.0f && value < 2147483648.0f) return static_cast<uint32_t>(static_cast<int32_t>(value));
      return 0x80000000u;
    } else {
      if (value >= -9223372036854775808.0f && value < 9223372036854775808.0f)
        return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
      return 0;
    }
  }
};

}  // namespace orbelrt
