#include "expression_tokenizer.h"

#include "operator_tables.h"

namespace orbelc {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsNumberChar(char c) { return IsHexDigit(c) || c == '.' || c == '$' || c == '%'; }
bool IsNameChar(char c) { return IsDigit(c) || IsLetter(c) || c == '_' || c == '[' || c == ']'; }
bool IsOperatorStart(char c) {
  switch (c) {
    case '*': case '/': case '+': case '>': case '<': case '=': case '^':
    case '&': case '|': case '!': case '~': case '-':
      return true;
    default:
      return false;
  }
}

bool IsIdentifier(std::string_view text) {
  if (text.empty() || !(IsLetter(text[0]) || text[0] == '_')) return false;
  for (char c : text)
    if (!(IsLetter(c) || IsDigit(c) || c == '_')) return false;
  return true;
}

size_t RunLength(std::string_view text, size_t start, bool (*member)(char)) {
  size_t end = start;
  while (end < text.size() && member(text[end])) ++end;
  return end - start;
}

// operator := "<" | "<<" | "<=" | "<<=" (and the same with ">") | "!" | "!=" | X | X "="
//             (X one of * / %) | X | X X | X "=" | X X "=" | X "=" "=" (X one of & | ^ + -)
//             | "=" | "==" | "~"
size_t OperatorLength(std::string_view text, size_t at) {
  auto charAt = [&](size_t i) { return at + i < text.size() ? text[at + i] : '\0'; };
  char x = charAt(0);
  char y = charAt(1);
  switch (x) {
    case '<':
    case '>':
      if (y == x) return charAt(2) == '=' ? 3 : 2;
      return y == '=' ? 2 : 1;
    case '!':
      return y == '=' ? 2 : 1;
    case '*': case '/': case '%':
      return y == '=' ? 2 : 1;
    case '=': case '&': case '|': case '^': case '+': case '-':
      if (y != x && y != '=') return 1;
      return (x != '=' && charAt(2) == '=') ? 3 : 2;
    default:  // '~'
      return 1;
  }
}

bool EndsOperand(const ExprTokenList &tokens) {
  if (tokens.empty()) return false;
  ExprTokenKind last = tokens.back().kind;
  return last == ExprTokenKind::Reference || last == ExprTokenKind::Value || last == ExprTokenKind::Close;
}

// The second pass: calls, prefix/postfix "++"/"--", unary "+"/"-".
bool SettleNeighbourDependentTokens(ExprTokenList &tokens) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    ExprToken &token = tokens[i];
    const ExprToken *previous = i > 0 ? &tokens[i - 1] : nullptr;
    const ExprToken *next = i + 1 < tokens.size() ? &tokens[i + 1] : nullptr;
    if (token.kind == ExprTokenKind::Value) {
      if (next && next->kind == ExprTokenKind::Open && IsOperandName(token.text)) {
        token.kind = ExprTokenKind::Call;
        const ExprToken *afterOpen = i + 2 < tokens.size() ? &tokens[i + 2] : nullptr;
        token.argCount = (afterOpen && afterOpen->kind != ExprTokenKind::Close) ? 1 : 0;
      }
      continue;
    }
    if (token.kind != ExprTokenKind::Operator) continue;
    if (token.text == "++" || token.text == "--") {
      bool afterOperand = previous && previous->kind == ExprTokenKind::Reference;
      bool beforeOperand = next && next->kind == ExprTokenKind::Reference;
      if (afterOperand == beforeOperand) return false;  // neither side, or both
      token.text.insert(0, afterOperand ? "p" : "s");
    } else if (token.text == "+" || token.text == "-") {
      bool unary = !previous || (previous->kind == ExprTokenKind::Operator && next &&
                                 (next->kind == ExprTokenKind::Value || next->kind == ExprTokenKind::Reference));
      if (unary) token.text.insert(0, "u");
    }
  }
  return true;
}

// tokens := { blank | number | name | operator | "(" | ")" | "," }
bool ScanTokens(std::string_view text, ExprTokenList &tokens) {
  size_t at = 0;
  while (at < text.size()) {
    char c = text[at];
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 1 && byte <= 32) {
      ++at;
      continue;
    }
    if (c == '(' || c == ')' || c == ',') {
      ExprTokenKind kind = c == '(' ? ExprTokenKind::Open : c == ')' ? ExprTokenKind::Close : ExprTokenKind::Comma;
      tokens.push_back({std::string(1, c), kind, 0});
      ++at;
      continue;
    }
    if ((c == '%' && !EndsOperand(tokens)) || IsDigit(c) || c == '$') {
      // number := ( digit | "$" | "%" ) { hex digit | "." | "$" | "%" }
      size_t length = RunLength(text, at, IsNumberChar);
      std::string_view number = text.substr(at, length);
      if (ClassifyNumberText(number) == kNotANumber) return false;
      tokens.push_back({std::string(number), ExprTokenKind::Value, 0});
      at += length;
      continue;
    }
    if (IsOperatorStart(c) || c == '%') {
      size_t length = OperatorLength(text, at);
      tokens.push_back({std::string(text.substr(at, length)), ExprTokenKind::Operator, 0});
      at += length;
      continue;
    }
    if (IsLetter(c) || c == '_' || c == '[') {
      // name := ( letter | "_" | "[" ) { letter | digit | "_" | "[" | "]" }
      size_t length = RunLength(text, at, IsNameChar);
      std::string_view name = text.substr(at, length);
      if (!IsOperandName(name)) return false;
      ExprTokenKind kind = name.find('[') != std::string_view::npos ? ExprTokenKind::Reference : ExprTokenKind::Value;
      tokens.push_back({std::string(name), kind, 0});
      at += length;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

bool TokenizeExpression(std::string_view text, ExprTokenList &tokens) {
  tokens.clear();
  BuildOperatorTable();
  if (ScanTokens(text, tokens) && SettleNeighbourDependentTokens(tokens)) return true;
  tokens.clear();
  return false;
}

// number text := [ "-" ] ( "%" { "0" | "1" } | "$" { hex digit } | decimal )
// decimal := { digit | "." | "e" [ "-" ] } with at most one "." (not after "e")
//            and at most one "e", which is not last
NumberClass ClassifyNumberText(std::string_view text) {
  if (text.empty()) return kNotANumber;
  NumberClass result = kUnsignedInteger;
  if (text[0] == '-') {
    text.remove_prefix(1);
    result = kSignedInteger;
  }
  if (!text.empty() && text[0] == '%') {
    for (char c : text.substr(1))
      if (c != '0' && c != '1') return kNotANumber;
    return result;
  }
  if (!text.empty() && text[0] == '$') {
    for (char c : text.substr(1))
      if (!IsHexDigit(c)) return kNotANumber;
    return result;
  }
  bool seenPoint = false;
  bool seenExponent = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (IsDigit(c)) continue;
    if (c == '.') {
      if (seenPoint || seenExponent) return kNotANumber;
      seenPoint = true;
      result = kFloatNumber;
    } else if (c == 'e') {
      if (seenExponent) return kNotANumber;
      seenExponent = true;
      result = kFloatNumber;
      if (i + 1 < text.size() && text[i + 1] == '-') ++i;
      if (i + 1 >= text.size()) return kNotANumber;  // "e" or "e-" at the end
    } else {
      return kNotANumber;
    }
  }
  return result;
}

// operand name := identifier | [ "u" | "i" | "f" | "l" ] "[" { " " } identifier { " " } "]"
bool IsOperandName(std::string_view text) {
  if (text.empty()) return false;
  size_t open = text.find('[');
  if (open == std::string_view::npos) return IsIdentifier(text);
  size_t close = text.find(']');
  if (close != text.size() - 1) return false;
  std::string_view prefix = text.substr(0, open);
  if (!(prefix.empty() || prefix == "u" || prefix == "i" || prefix == "f" || prefix == "l")) return false;
  if (close < open) return false;
  std::string_view name = text.substr(open + 1, close - open - 1);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return IsIdentifier(name);
}

}  // namespace orbelc
