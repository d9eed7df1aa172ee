// Tokenize: plain tokens, brace groups and quoted groups, "#" comments.
#include "tokenizer.h"

#include <array>

#include "operator_tables.h"

namespace orbelc {
namespace {

enum CharClass : uint8_t { kBlankClass = 1, kPlainClass = 2, kGroupClass = 4 };

// A group may hold what a plain token holds, blanks, parentheses and every
// character of the expression compiler's operators (taken from its table,
// so that a new operator can be written in a brace group).
std::array<uint8_t, 256> BuildCharClasses() {
  std::array<uint8_t, 256> classes{};
  for (int c = 1; c <= 32; ++c) classes[c] = kBlankClass | kGroupClass;
  for (int c = 'a'; c <= 'z'; ++c) classes[c] = kPlainClass | kGroupClass;
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] = kPlainClass | kGroupClass;
  for (int c = '0'; c <= '9'; ++c) classes[c] = kPlainClass | kGroupClass;
  for (char c : std::string_view("_[]$%.,@:")) classes[uint8_t(c)] = kPlainClass | kGroupClass;
  for (char c : std::string_view("()")) classes[uint8_t(c)] = kGroupClass;
  for (int c = 1; c < 256; ++c)
    if (IsOperatorCharacter(char(c))) classes[size_t(c)] |= kGroupClass;
  return classes;
}

// Built on first use, so that no load-time order matters.
const std::array<uint8_t, 256> &CharClasses() {
  static const std::array<uint8_t, 256> classes = BuildCharClasses();
  return classes;
}

inline uint8_t ClassOf(char c) { return CharClasses()[uint8_t(c)]; }

}  // namespace

bool IsPlainTokenChar(char c) { return ClassOf(c) & kPlainClass; }
bool IsGroupChar(char c) { return ClassOf(c) & kGroupClass; }

namespace {

// Why a plain token may not hold the "-" at `at`: a negative number or a
// float exponent written without quotes, or just a stray character.
TokenFault MinusFault(std::string_view line, size_t tokenStart, size_t at) {
  const char next = at + 1 < line.size() ? line[at + 1] : '\0';
  const bool numberFollows = IsDigit(next) || next == '$' || next == '%' || next == '.';
  if (at == tokenStart) return numberFollows ? TokenFault::BareNegative : TokenFault::BadCharacter;
  if (line[at - 1] == 'e' && IsDigit(next)) {
    bool mantissa = at - 1 > tokenStart;
    for (size_t i = tokenStart; i + 1 < at; ++i)
      if (!IsDigit(line[i]) && line[i] != '.') mantissa = false;
    if (mantissa) return TokenFault::BareExponent;
  }
  return TokenFault::BadCharacter;
}

// The end of the run of plain-token characters and "-" from `at` on: the
// text a user would see as one word.
size_t WordEnd(std::string_view line, size_t at) {
  while (at < line.size() && (IsPlainTokenChar(line[at]) || line[at] == '-')) ++at;
  return at;
}

}  // namespace

// line: { blank | plain-token | "{" group-text "}" | '"' group-text '"' } [ "#" comment ]
bool Tokenize(std::string_view line, bool generatedLine, TokenList &tokens, TokenFaultInfo *fault) {
  const std::array<uint8_t, 256> &classes = CharClasses();
  const auto classOf = [&classes](char c) { return classes[uint8_t(c)]; };
  tokens.count = 0;
  tokens.extraOffset = tokens.end = 0;
  // The line ends at its first "#": a "#" inside a group leaves the group
  // open, which fails like any group not closed on its line.
  const size_t n = line.size();
  size_t plainStart = 0;
  bool inPlain = false;     // the current token has plain characters
  bool groupClosed = false; // the current token is a group that has been closed
  Token group;
  bool groupNeedsRewrite = false;

  auto reject = [&](TokenFault why, size_t begin, size_t end) {
    tokens.count = 0;
    if (fault) *fault = TokenFaultInfo{why, uint32_t(begin), uint32_t(end)};
    return false;
  };

  auto finish = [&](size_t end) __attribute__((always_inline)) {
    Token token;
    if (inPlain) {
      token.text = line.substr(plainStart, end - plainStart);
      token.offset = uint32_t(plainStart);
    } else if (groupClosed && !group.text.empty()) {
      token = group;
    } else {
      inPlain = groupClosed = false;
      return;  // nothing, or an empty group
    }
    if (tokens.count < TokenList::kKeptTokens) {
      tokens.tokens[tokens.count] = token;
      if (groupClosed && groupNeedsRewrite) {
        std::string &copy = tokens.rewritten[tokens.count];
        copy.assign(token.text);
        for (char &c : copy)
          if (IsBlank(c)) c = ' ';
        tokens.tokens[tokens.count].text = copy;
      }
    } else if (tokens.count == TokenList::kKeptTokens) {
      tokens.extraOffset = token.Begin();
    }
    tokens.end = token.End();
    ++tokens.count;
    inPlain = groupClosed = false;
  };

  size_t i = 0;
  while (i < n) {
    const char c = line[i];
    const uint8_t cls = classOf(c);
    if (c == '#') break;
    if (cls & kBlankClass) {
      finish(i);
      while (i < n && IsBlank(line[i])) ++i;
      continue;
    }
    if (c == '{' || c == '"') {
      if (inPlain || groupClosed) return reject(TokenFault::BadCharacter, i, i + 1);
      const char close = c == '{' ? '}' : '"';
      size_t j = i + 1;
      groupNeedsRewrite = false;
      while (j < n && line[j] != close) {
        if (line[j] == '#') return reject(TokenFault::OpenGroup, i, i + 1);
        const uint8_t inner = classOf(line[j]);
        if (!(inner & kGroupClass)) return reject(TokenFault::BadCharacter, j, j + 1);
        if ((inner & kBlankClass) && line[j] != ' ') groupNeedsRewrite = true;
        ++j;
      }
      if (j == n) return reject(TokenFault::OpenGroup, i, i + 1);
      group.text = line.substr(i + 1, j - i - 1);
      group.group = c == '{' ? kBraceGroup : kQuotedGroup;
      group.offset = uint32_t(i + 1);
      groupClosed = true;
      i = j + 1;
      continue;
    }
    const bool plain = (cls & kPlainClass) || (generatedLine && c == '-' && !inPlain);
    if (!plain || groupClosed) {
      if (groupClosed) return reject(TokenFault::BadCharacter, i, i + 1);
      if (c != '-') return reject(TokenFault::BadCharacter, i, i + 1);
      const size_t start = inPlain ? plainStart : i;
      const TokenFault why = MinusFault(line, start, i);
      if (why == TokenFault::BadCharacter) return reject(why, i, i + 1);
      return reject(why, start, WordEnd(line, i + 1));
    }
    if (!inPlain) {
      inPlain = true;
      plainStart = i;
    }
    ++i;
    // The rest of the token's plain characters, without the checks above:
    // none of them ends a token, opens a group or starts a comment.
    while (i < n && (classOf(line[i]) & kPlainClass)) ++i;
  }
  finish(i);
  return true;
}

}  // namespace orbelc
