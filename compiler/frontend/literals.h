// Numbers and names of the source language: literal classes, literal values
// and the identifier rule.
#pragma once

#include <cstdint>
#include <string_view>

#include "text_scan.h"

namespace orbelc {

// The class of a number text: kUImmediate ("$"), kIImmediate ("%"),
// kFImmediate ("&"), or 0 when the text is not a valid number.
// signedContext: the number follows an i or f register or a "%" or "&"
// literal; floatContext: it follows an f register or a "&" literal.
uint8_t ClassifyLiteral(std::string_view text, bool signedContext, bool floatContext);

// The low 32 bits of the integer value of a literal text: optional blanks,
// an optional sign, then "$" hexadecimal, "%" binary or decimal digits.
uint32_t IntegerLiteralValue(std::string_view text);

// The single-precision bits of a "&" literal. Decimal texts give the nearest
// float; "$" and "%" texts give their 32 bits as written.
uint32_t FloatLiteralBits(std::string_view text);

// The literal's integer value needs more than 32 bits, so that
// IntegerLiteralValue keeps only a part of it.
bool IntegerLiteralBeyond32Bits(std::string_view text);

// A decimal float literal whose value lies beyond the float range: its
// FloatLiteralBits `bits` are an infinity, or 0 although it is not zero.
bool FloatLiteralBeyondRange(std::string_view text, uint32_t bits);

}  // namespace orbelc
