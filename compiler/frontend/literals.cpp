// Literal classes and values, and the identifier rule.
#include "literals.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "command.h"

namespace orbelc {
namespace {

int DigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The decimal digits of `digits` fit a signed 32-bit number with the sign.
bool FitsSigned32(std::string_view digits, bool negative) {
  uint64_t value = 0;
  for (char c : digits) {
    value = value * 10 + uint64_t(c - '0');
    if (value > 2147483648ull) return false;
  }
  return negative || value <= 2147483647ull;
}

}  // namespace

// A literal: a number text (ScanNumber) with a digit before any exponent;
// its class follows the sign, the context, and "." or "e".
uint8_t ClassifyLiteral(std::string_view text, bool signedContext, bool floatContext) {
  const NumberShape shape = ScanNumber(text);
  if (text.empty() || !shape.valid) return 0;
  uint8_t cls = signedContext || shape.negative ? kIImmediate : kUImmediate;
  if (floatContext) cls = kFImmediate;
  if (shape.radix != 'd') return cls;
  if (shape.point || shape.exponent) cls = kFImmediate;
  // A decimal number needs a digit before its exponent: "-", "." or "e5"
  // alone are not numbers.
  if (shape.mantissaDigits == 0) return 0;
  if (cls == kIImmediate && !FitsSigned32(shape.body, shape.negative)) return 0;
  if (cls == kFImmediate && shape.digits > 21) return 0;
  return cls;
}

uint32_t IntegerLiteralValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint64_t value = 0;  // wraps silently: only the low 32 bits are kept
  if (i < text.size() && text[i] == '$') {
    for (++i; i < text.size() && IsHexDigit(text[i]); ++i) value = value * 16 + uint64_t(DigitValue(text[i]));
  } else if (i < text.size() && text[i] == '%') {
    for (++i; i < text.size() && (text[i] == '0' || text[i] == '1'); ++i) value = value * 2 + uint64_t(text[i] - '0');
  } else {
    for (; i < text.size() && IsDigit(text[i]); ++i) value = value * 10 + uint64_t(text[i] - '0');
  }
  if (negative) value = 0 - value;
  return uint32_t(value);
}

uint32_t FloatLiteralBits(std::string_view text) {
  size_t pos = text.empty() || text[0] != '-' ? 0 : 1;
  if (pos < text.size() && (text[pos] == '$' || text[pos] == '%')) return IntegerLiteralValue(text);
  const char *first = text.data(), *last = text.data() + text.size();
  float value = 0.0f;
  auto [end, error] = std::from_chars(first, last, value);
  if (error == std::errc::result_out_of_range) {
    // Beyond the float range: round to infinity or to a tiny value (or 0),
    // as the nearest single-precision value would.
    double wide = 0.0;
    auto [wideEnd, wideError] = std::from_chars(first, last, wide);
    (void)wideEnd;
    const bool negative = pos == 1;
    if (wideError == std::errc() && std::fabs(wide) <= double(std::numeric_limits<float>::max())) {
      value = float(wide);
    } else {
      const bool tiny = wideError == std::errc() ? false : text.find("e-") != std::string_view::npos;
      value = tiny ? 0.0f : std::numeric_limits<float>::infinity();
      if (negative) value = -value;
    }
  } else if (error != std::errc()) {
    value = 0.0f;
  }
  (void)end;
  return std::bit_cast<uint32_t>(value);
}

bool IntegerLiteralBeyond32Bits(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  unsigned base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == '%')) base = text[i++] == '$' ? 16 : 2;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = base == 16 ? IsHexDigit(c) : base == 2 ? (c == '0' || c == '1') : IsDigit(c);
    if (!digit) break;
    value = value * base + uint64_t(DigitValue(c));
    if (value > 0xFFFFFFFFull) return true;
  }
  return false;
}

bool FloatLiteralBeyondRange(std::string_view text, uint32_t bits) {
  const size_t pos = text.empty() || text[0] != '-' ? 0 : 1;
  if (pos < text.size() && (text[pos] == '$' || text[pos] == '%')) return false;
  bits &= 0x7FFFFFFFu;
  if (bits == 0x7F800000u) return true;  // an infinity
  if (bits != 0) return false;
  for (char c : text) {
    if (c == 'e') break;
    if (c >= '1' && c <= '9') return true;  // a value that is not zero became 0
  }
  return false;
}

}  // namespace orbelc
