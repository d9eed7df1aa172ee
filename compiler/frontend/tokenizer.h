// Tokenize: one line of source text into at most four tokens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orbelc {

enum TokenGroup : uint8_t {
  kPlainToken = 0,
  kBraceGroup = 1,   // "{" ... "}"
  kQuotedGroup = 2,  // '"' ... '"'
};

struct Token {
  std::string_view text;  // for a group: the characters between the delimiters
  uint8_t group = kPlainToken;
};

// The tokens of one line. Only the first kKeptTokens are stored (no statement
// has more); `count` still counts every token of the line.
struct TokenList {
  static constexpr size_t kKeptTokens = 4;
  Token tokens[kKeptTokens];
  size_t count = 0;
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
bool IsBlank(char c);            // codes 1 to 32
bool IsPlainTokenChar(char c);   // letters, digits, _ [ ] $ % . , @ :
bool IsGroupChar(char c);        // plain-token characters, operators and blanks

// Splits a line into tokens; false on a syntax error (no tokens then).
// `generatedLine` is set for lines the compiler wrote itself (expression and
// procedure expansions): there a token may also start with "-", so that a
// negative literal can be written without quotes.
bool Tokenize(std::string_view line, bool generatedLine, TokenList &tokens);

}  // namespace orbelc
