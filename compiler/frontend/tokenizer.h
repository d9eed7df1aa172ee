// Tokenize: one line of source text into at most four tokens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text_scan.h"

namespace orbelc {

enum TokenGroup : uint8_t {
  kPlainToken = 0,
  kBraceGroup = 1,   // "{" ... "}"
  kQuotedGroup = 2,  // '"' ... '"'
};

struct Token {
  std::string_view text;  // for a group: the characters between the delimiters
  uint8_t group = kPlainToken;
  uint32_t offset = 0;    // where `text` starts in the line (after a group's delimiter)

  // The token's columns in its line (0-based, end exclusive), delimiters included.
  uint32_t Begin() const { return group == kPlainToken ? offset : offset - 1; }
  uint32_t End() const { return offset + uint32_t(text.size()) + (group == kPlainToken ? 0 : 1); }
};

// Why a line could not be split, and where (0-based columns in the line).
enum class TokenFault : uint8_t {
  None,
  OpenGroup,      // a "{" or '"' group not closed on its line
  BadCharacter,   // a character that no token may hold here
  BareNegative,   // a "-" starting a number outside quotes
  BareExponent,   // the "-" of a float exponent outside quotes
};

struct TokenFaultInfo {
  TokenFault fault = TokenFault::None;
  uint32_t begin = 0, end = 0;
};

// The tokens of one line. Only the first kKeptTokens are stored (no statement
// has more); `count` still counts every token of the line.
struct TokenList {
  static constexpr size_t kKeptTokens = 4;
  Token tokens[kKeptTokens];
  size_t count = 0;
  uint32_t extraOffset = 0;  // where token kKeptTokens (the first one not kept) starts
  uint32_t end = 0;          // one past the last token's last character
  // Group texts whose blanks other than spaces had to be rewritten as spaces;
  // the tokens' views then point here, so a TokenList is never copied.
  std::string rewritten[kKeptTokens];

  TokenList() = default;
  TokenList(const TokenList &) = delete;
  TokenList &operator=(const TokenList &) = delete;

  // Token i (0-based), or an empty plain token beyond the line's tokens.
  Token At(size_t i) const { return i < count && i < kKeptTokens ? tokens[i] : Token{}; }
};

// Character classes of the tokenizer.
bool IsPlainTokenChar(char c);   // letters, digits, _ [ ] $ % . , @ :
bool IsGroupChar(char c);        // plain-token characters, operators and blanks

// Splits a line into tokens; false on a syntax error (no tokens then).
// `generatedLine` is set for lines the compiler wrote itself (expression and
// procedure expansions): there a token may also start with "-", so that a
// negative literal can be written without quotes.
// `fault`, when given, receives why and where a rejected line failed.
bool Tokenize(std::string_view line, bool generatedLine, TokenList &tokens, TokenFaultInfo *fault = nullptr);

}  // namespace orbelc
