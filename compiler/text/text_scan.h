// The character classes and small text operations of the source language,
// shared by the front end and the expression compiler: what a blank, a
// digit and a name are is decided here once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbelc {

// A blank is any byte from 1 to 32 (space, tab and the other control codes).
constexpr bool IsBlank(char c) { return static_cast<unsigned char>(c) >= 1 && static_cast<unsigned char>(c) <= 32; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
constexpr bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// A character that may continue a name: letter, digit or "_".
constexpr bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
constexpr char LowerCase(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The shape of a number text, as both front ends read numbers:
//   [ "-" ] ( "%" { 0 | 1 } | "$" { hex digit } | decimal )
//   decimal: { digit | "." | "e" [ "-" ] } with at most one ".", not after
//            the "e", and at most one "e", which is not last.
// What a shape may stand for (which classes, ranges) each reader decides.
struct NumberShape {
  bool valid = false;      // the text has the form above
  bool negative = false;   // it starts with "-"
  char radix = 'd';        // 'd' decimal, 'x' "$" hexadecimal, 'b' "%" binary
  bool point = false;      // a decimal with "."
  bool exponent = false;   // a decimal with "e"
  size_t digits = 0;       // decimal digits, exponent included
  size_t mantissaDigits = 0;  // decimal digits before the "e"
  std::string_view body;   // the text after the sign
};
NumberShape ScanNumber(std::string_view text);

// The text without blanks at either end.
std::string_view TrimBlanks(std::string_view text);

// identifier: ( letter | "_" ) { letter | digit | "_" }
bool IsIdentifier(std::string_view text);

// The two texts are equal when capitals are read as small letters.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Where `word` occurs in `text` with no name character directly before or
// after it, or npos.
size_t FindWord(std::string_view text, std::string_view word);

// Replaces every occurrence of `from` in `text` by `to` (not rescanning
// `to`); true when there was at least one.
bool ReplaceAll(std::string &text, std::string_view from, std::string_view to);

}  // namespace orbelc
