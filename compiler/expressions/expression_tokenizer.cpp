/*
 * Turns expression text into a token list in two passes. The first scans left to right and needs
 * only the tokens already found to tell a "%" that starts a binary number from the modulo
 * operator. The second walks the finished list, because calls, prefix or postfix "++" and "--",
 * and unary signs also depend on the token that follows. Either pass can stop with a fault and its
 * place in the text, and the caller then gets an empty list. The number and name classifiers at
 * the end serve the scan and other callers alike.
 */
#include "expression_tokenizer.h"

#include <algorithm>
#include <string>

#include "operator_tables.h"
#include "text_scan.h"

namespace orbelc {
namespace {

// Wider than the spelling of a valid number: "5%3" is cut as one run, and ClassifyNumberText then
// decides whether that run is a number.
bool IsNumberChar(char c) { return IsHexDigit(c) || c == '.' || c == '$' || c == '%'; }
bool IsNameRunChar(char c) { return IsNameChar(c) || c == '[' || c == ']'; }

size_t RunLength(std::string_view text, size_t start, bool (*member)(char)) {
  size_t end = start;
  while (end < text.size() && member(text[end])) ++end;
  return end - start;
}

// The characters whose two-character operator texts ("++", "+=", "&&",
// "&=" ...) take a following "=" into one operator text even where the
// table has no such operator ("+==", "++=" are one unknown operator, which
// takes no operands, rather than "+=" or "++" followed by "=").
constexpr std::string_view kExtendedByEquals = "&|^+-";

// operator: the longest spelling of the operator table at `at` (0 when none
// starts there), extended as kExtendedByEquals says.
size_t OperatorLength(std::string_view text, size_t at) {
  // For "+==" the table finds "+=" (2), the next character is "=", and the result is 3. "<==" is
  // not extended, since "<" is not in the set: it gives "<=" and then a separate "=".
  const size_t length = LongestOperatorSpelling(text.substr(at));
  if (length == 2 && at + 2 < text.size() && text[at + 2] == '=' &&
      kExtendedByEquals.find(text[at]) != std::string_view::npos)
    return 3;
  return length;
}

// Used during the first pass, when no token is a Call yet. After an operand or ")" a "%" is
// modulo; at the start, or after an operator, "(" or ",", it begins a binary number.
bool EndsOperand(const ExprTokenList &tokens) {
  if (tokens.empty()) return false;
  ExprTokenKind last = tokens.back().kind;
  return last == ExprTokenKind::Reference || last == ExprTokenKind::Value || last == ExprTokenKind::Close;
}

// The second pass: calls, prefix/postfix "++"/"--", unary "+"/"-".
bool SettleNeighbourDependentTokens(ExprTokenList &tokens, ExpressionFaultInfo &fault) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    ExprToken &token = tokens[i];
    // The previous token is already settled and the next one is not. A name after the sign is
    // therefore still a Value even if it is about to become a Call, which is how the minus in "2 *
    // -f(1)" is found to be unary.
    const ExprToken *previous = i > 0 ? &tokens[i - 1] : nullptr;
    const ExprToken *next = i + 1 < tokens.size() ? &tokens[i + 1] : nullptr;
    if (token.kind == ExprTokenKind::Value) {
      if (next && next->kind == ExprTokenKind::Open && IsOperandName(token.text)) {
        token.kind = ExprTokenKind::Call;
        const ExprToken *afterOpen = i + 2 < tokens.size() ? &tokens[i + 2] : nullptr;
        // Only tells an empty call from one with arguments: "f()" gets 0, "f(1)" and "f(1, 2)"
        // both get 1 here. Commas are not counted in this pass.
        token.argCount = (afterOpen && afterOpen->kind != ExprTokenKind::Close) ? 1 : 0;
      }
      continue;
    }
    if (token.kind != ExprTokenKind::Operator) continue;
    if (token.text == "++" || token.text == "--") {
      bool afterOperand = previous && previous->kind == ExprTokenKind::Reference;
      bool beforeOperand = next && next->kind == ExprTokenKind::Reference;
      // Only a bracketed operand can be stepped, and it must be on exactly one side. "u[a]++u[b]"
      // is refused because the operator could belong to either.
      if (afterOperand == beforeOperand) {  // neither side, or both
        fault = ExpressionFaultInfo{ExpressionFault::BadOperator, token.offset, token.offset + 2};
        return false;
      }
      // "p" marks postfix and "s" prefix, matching the keys of the operator tables. The text is
      // now one character longer than what was written, while the offset still points at the
      // source.
      token.text.insert(0, afterOperand ? "p" : "s");
    } else if (token.text == "+" || token.text == "-") {
      // A sign is unary at the very start, or between an operator and an operand. A postfix "p++"
      // is also of kind Operator, so the minus in "u[a]++ - 1" becomes "u-". After "(" or "," the
      // sign stays binary.
      bool unary = !previous || (previous->kind == ExprTokenKind::Operator && next &&
                                 (next->kind == ExprTokenKind::Value || next->kind == ExprTokenKind::Reference));
      if (unary) token.text.insert(0, "u");
    }
  }
  return true;
}

// tokens := { blank | number | name | operator | "(" | ")" | "," }
bool ScanTokens(std::string_view text, ExprTokenList &tokens, ExpressionFaultInfo &fault) {
  auto reject = [&](ExpressionFault why, size_t begin, size_t end) {
    fault = ExpressionFaultInfo{why, uint32_t(begin), uint32_t(end)};
    return false;
  };
  size_t at = 0;
  while (at < text.size()) {
    char c = text[at];
    if (IsBlank(c)) {
      ++at;
      continue;
    }
    const uint32_t offset = uint32_t(at);
    if (c == '(' || c == ')' || c == ',') {
      ExprTokenKind kind = c == '(' ? ExprTokenKind::Open : c == ')' ? ExprTokenKind::Close : ExprTokenKind::Comma;
      tokens.push_back({std::string(1, c), kind, 0, offset});
      ++at;
      continue;
    }
    // Tested before the operators, as "%" is also an operator spelling: in "u[x] % 3" it falls
    // through to the operator branch, while in "u[x] * %101" it starts a number.
    if ((c == '%' && !EndsOperand(tokens)) || IsDigit(c) || c == '$') {
      // number := ( digit | "$" | "%" ) { hex digit | "." | "$" | "%" }
      size_t length = RunLength(text, at, IsNumberChar);
      std::string_view number = text.substr(at, length);
      if (ClassifyNumberText(number) == kNotANumber) {
        // The search starts at 1 because a "%" at 0 is the binary prefix. In "5%3" it is found at
        // 1 with a digit before it.
        const size_t percent = number.find('%', 1);
        if (percent != std::string_view::npos && IsDigit(number[percent - 1]))
          return reject(ExpressionFault::PercentAfterNumber, at, at + length);
        const size_t after = at + length;
        // "e" is a hex digit but "-" is not a number character, so "1e-5" is cut to "1e". The
        // place is widened over the sign and its digits, here to offsets 0 to 4, so that the whole
        // number is reported.
        if (number.back() == 'e' && after + 1 < text.size() && text[after] == '-' && IsDigit(text[after + 1]))
          return reject(ExpressionFault::NegativeExponent, at, after + 1 + RunLength(text, after + 1, IsDigit));
        return reject(ExpressionFault::BadNumber, at, at + length);
      }
      tokens.push_back({std::string(number), ExprTokenKind::Value, 0, offset});
      at += length;
      continue;
    }
    if (const size_t length = OperatorLength(text, at)) {
      tokens.push_back({std::string(text.substr(at, length)), ExprTokenKind::Operator, 0, offset});
      at += length;
      continue;
    }
    if (IsLetter(c) || c == '_' || c == '[') {
      // name := ( letter | "_" | "[" ) { letter | digit | "_" | "[" | "]" }
      size_t length = RunLength(text, at, IsNameRunChar);
      std::string_view name = text.substr(at, length);
      if (!IsOperandName(name)) {
        const bool unbalanced = std::count(name.begin(), name.end(), '[') != std::count(name.begin(), name.end(), ']');
        // "U[x]" is reported as a letter case fault only if the same text with a lower case first
        // letter would be a valid operand name. Other balanced but bad names get BadCharacter.
        if (!unbalanced && name.size() > 1 && name[1] == '[' && std::string_view("UIFL").find(name[0]) != std::string_view::npos &&
            IsOperandName(std::string(1, char(name[0] - 'A' + 'a')) + std::string(name.substr(1))))
          return reject(ExpressionFault::LetterCase, at, at + length);
        return reject(unbalanced ? ExpressionFault::UnbalancedParenthesis : ExpressionFault::BadCharacter, at,
                      at + length);
      }
      ExprTokenKind kind = name.find('[') != std::string_view::npos ? ExprTokenKind::Reference : ExprTokenKind::Value;
      tokens.push_back({std::string(name), kind, 0, offset});
      at += length;
      continue;
    }
    return reject(LongestOperatorSpelling(text.substr(at, 1)) || c == '=' ? ExpressionFault::BadOperator
                                                                          : ExpressionFault::BadCharacter,
                  at, at + 1);
  }
  return true;
}

}  // namespace

bool TokenizeExpression(std::string_view text, ExprTokenList &tokens, ExpressionFaultInfo *fault) {
  tokens.clear();
  // Room for the tokens of a statement's expression at once; a long text
  // grows the list as it goes.
  tokens.reserve(std::min<size_t>(text.size() / 2 + 1, 64));
  BuildOperatorTable();
  ExpressionFaultInfo found;
  if (ScanTokens(text, tokens, found) && SettleNeighbourDependentTokens(tokens, found)) return true;
  // The list may hold the tokens found before the fault, so it is emptied to keep half a result
  // from the caller.
  tokens.clear();
  if (fault) *fault = found;
  return false;
}

// A number of an expression: any number text (ScanNumber); "." or "e"
// make it a float, "-" a signed integer.
NumberClass ClassifyNumberText(std::string_view text) {
  if (text.empty()) return kNotANumber;
  const NumberShape shape = ScanNumber(text);
  if (!shape.valid) return kNotANumber;
  // Float is settled before the sign, so "-1.5" is a float and not a signed integer. Number tokens
  // from the scan carry no "-", as the sign is an operator there.
  if (shape.radix == 'd' && (shape.point || shape.exponent)) return kFloatNumber;
  return shape.negative ? kSignedInteger : kUnsignedInteger;
}

// operand name := identifier | [ "u" | "i" | "f" | "l" ] "[" { " " } identifier { " " } "]"
bool IsOperandName(std::string_view text) {
  if (text.empty()) return false;
  size_t open = text.find('[');
  if (open == std::string_view::npos) return IsIdentifier(text);
  size_t close = text.find(']');
  // The first "]" must be the last character. This refuses "u[x]y" and "u[x]]", and also a missing
  // "]", because npos never equals size() - 1 for a text that is not empty.
  if (close != text.size() - 1) return false;
  std::string_view prefix = text.substr(0, open);
  if (!(prefix.empty() || prefix == "u" || prefix == "i" || prefix == "f" || prefix == "l")) return false;
  if (close < open) return false;
  return IsIdentifier(TrimBlanks(text.substr(open + 1, close - open - 1)));
}

}  // namespace orbelc
