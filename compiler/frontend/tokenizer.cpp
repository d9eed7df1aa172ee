// Tokenize: plain tokens, brace groups and quoted groups, "#" comments.
#include "tokenizer.h"

#include <array>

namespace orbelc {
namespace {

enum CharClass : uint8_t { kBlankClass = 1, kPlainClass = 2, kGroupClass = 4 };

constexpr std::array<uint8_t, 256> BuildCharClasses() {
  std::array<uint8_t, 256> classes{};
  for (int c = 1; c <= 32; ++c) classes[c] = kBlankClass | kGroupClass;
  for (int c = 'a'; c <= 'z'; ++c) classes[c] = kPlainClass | kGroupClass;
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] = kPlainClass | kGroupClass;
  for (int c = '0'; c <= '9'; ++c) classes[c] = kPlainClass | kGroupClass;
  for (char c : std::string_view("_[]$%.,@:")) classes[uint8_t(c)] = kPlainClass | kGroupClass;
  for (char c : std::string_view("()*/+-><=^&|!~")) classes[uint8_t(c)] = kGroupClass;
  return classes;
}

constexpr std::array<uint8_t, 256> kCharClasses = BuildCharClasses();

inline uint8_t ClassOf(char c) { return kCharClasses[uint8_t(c)]; }

}  // namespace

bool IsBlank(char c) { return ClassOf(c) & kBlankClass; }
bool IsPlainTokenChar(char c) { return ClassOf(c) & kPlainClass; }
bool IsGroupChar(char c) { return ClassOf(c) & kGroupClass; }

// line: { blank | plain-token | "{" group-text "}" | '"' group-text '"' } [ "#" comment ]
bool Tokenize(std::string_view line, bool generatedLine, TokenList &tokens) {
  tokens.count = 0;
  // The line ends at its first "#": a "#" inside a group leaves the group
  // open, which fails like any group not closed on its line.
  const size_t n = line.size();
  size_t plainStart = 0;
  bool inPlain = false;     // the current token has plain characters
  bool groupClosed = false; // the current token is a group that has been closed
  Token group;
  bool groupNeedsRewrite = false;

  auto finish = [&](size_t end) {
    Token token;
    if (inPlain) {
      token.text = line.substr(plainStart, end - plainStart);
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
    }
    ++tokens.count;
    inPlain = groupClosed = false;
  };

  size_t i = 0;
  while (i < n) {
    const char c = line[i];
    const uint8_t cls = ClassOf(c);
    if (c == '#') break;
    if (cls & kBlankClass) {
      finish(i);
      while (i < n && IsBlank(line[i])) ++i;
      continue;
    }
    if (c == '{' || c == '"') {
      if (inPlain || groupClosed) return tokens.count = 0, false;
      const char close = c == '{' ? '}' : '"';
      size_t j = i + 1;
      groupNeedsRewrite = false;
      while (j < n && line[j] != close) {
        if (line[j] == '#') return tokens.count = 0, false;
        const uint8_t inner = ClassOf(line[j]);
        if (!(inner & kGroupClass)) return tokens.count = 0, false;
        if ((inner & kBlankClass) && line[j] != ' ') groupNeedsRewrite = true;
        ++j;
      }
      if (j == n) return tokens.count = 0, false;
      group.text = line.substr(i + 1, j - i - 1);
      group.group = c == '{' ? kBraceGroup : kQuotedGroup;
      groupClosed = true;
      i = j + 1;
      continue;
    }
    const bool plain = (cls & kPlainClass) || (generatedLine && c == '-' && !inPlain);
    if (!plain || groupClosed) return tokens.count = 0, false;
    if (!inPlain) {
      inPlain = true;
      plainStart = i;
    }
    ++i;
  }
  finish(i);
  return true;
}

}  // namespace orbelc
