/*
 * Explains failed expressions by walking their tokens. FindMissingOperand follows whether an
 * operand is due next, much as a parser would, and stops at the first place where one is lacking.
 * FindExpressionTrap tokenizes the text again and tries its checks in a fixed order, returning the
 * first that matches, so an earlier check hides a later one. DescribeTokenFault starts from a
 * fault and range already known and adds words and a replacement. The results carry offsets into
 * the same expression text, and fault None means that nothing was recognised.
 */
#include "expression_traps.h"

#include <charconv>
#include <cstdlib>
#include <vector>

#include "expression_tokenizer.h"
#include "operator_tables.h"

namespace orbelc {
namespace {

ExpressionTrap TrapAt(ExpressionFault fault, uint32_t begin, uint32_t end, std::string diagnosis = {},
                      std::string hint = {}) {
  return {fault, begin, end, std::move(diagnosis), std::move(hint)};
}

uint32_t EndOf(const ExprToken &token) { return token.offset + uint32_t(token.text.size()); }

bool IsOperand(const ExprToken &token) {
  return token.kind == ExprTokenKind::Value || token.kind == ExprTokenKind::Reference;
}

// The type letter an operand gives or has ("" for a name or an untyped [x]).
std::string_view TypeOfOperand(const ExprToken &token) {
  // The first character is enough, as a Reference starts with its type letter or with "[". l[x]
  // also gives "", so it neither sets the expression's type nor counts as a mix. The views point
  // at literals and stay valid.
  if (token.kind == ExprTokenKind::Reference) {
    const char letter = token.text[0];
    return letter == 'u' ? "u" : letter == 'i' ? "i" : letter == 'f' ? "f" : "";
  }
  const NumberClass number = ClassifyNumberText(token.text);
  if (number == kFloatNumber) return "f";
  if (number == kUnsignedInteger || number == kSignedInteger) return "u";
  return "";
}

// Among the operators with two operands only the assignments group right to left; the prefix and
// postfix rows share that grouping but have arity 1. Any text may be looked up, since an unknown
// one yields a default entry.
bool IsAssignment(const ExprToken &token) {
  const OperatorInfo &info = LookupOperator(token.text);
  return token.kind == ExprTokenKind::Operator && info.arity == 2 && info.grouping == kRightToLeft;
}

// "0.00001" for "1e-5": the value in plain decimals, or "" when it has none
// short enough to write.
std::string PlainDecimal(std::string_view number) {
  const std::string text(number);
  char *end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod must use up the whole text; otherwise part of it was not a number and no replacement is
  // offered.
  if (end != text.c_str() + text.size()) return {};
  char buffer[64];
  // Fixed notation without a precision writes the shortest digits that read back as the same
  // value. A very small value needs more than 64 characters, which gives an error and so an empty
  // hint.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (written.ec != std::errc()) return {};
  std::string plain(buffer, written.ptr);
  // Keeps the replacement a float: "100e-1" prints as "10", which would be read as an integer, so
  // it becomes "10.0".
  if (plain.find('.') == std::string::npos) plain += ".0";
  return plain;
}

}  // namespace

// In "u[a] *" the operand clears expectOperand, "*" sets it again and is remembered, and the end
// of the list finds it still set, so the place is "*" at offsets 5 to 6.
ExpressionTrap FindMissingOperand(const ExprTokenList &tokens, uint32_t textSize) {
  bool expectOperand = true;
  bool callPending = false;
  std::vector<bool> openIsCall;
  // Before a ")", a "," or the end, the operand missing is the right one of
  // the operator before: the place is that operator.
  const ExprToken *lastOperator = nullptr;
  auto atLastOperator = [&](uint32_t begin) {
    // With no operator seen so far the place is one character wide, at the token reached or just
    // past the text.
    if (lastOperator == nullptr) return TrapAt(ExpressionFault::MissingOperand, begin, begin + 1);
    return TrapAt(ExpressionFault::MissingOperand, lastOperator->offset, EndOf(*lastOperator));
  };
  for (size_t i = 0; i < tokens.size(); ++i) {
    const ExprToken &token = tokens[i];
    const ExpressionTrap here = atLastOperator(token.offset);
    switch (token.kind) {
      case ExprTokenKind::Value:
      case ExprTokenKind::Reference:
        expectOperand = false;
        break;
      case ExprTokenKind::Call:
        // Handed to the "(" that follows, so that its matching ")" knows whether an empty pair is
        // allowed. The name itself does not satisfy expectOperand; the closing ")" does.
        callPending = true;
        break;
      case ExprTokenKind::Open:
        openIsCall.push_back(callPending);
        callPending = false;
        expectOperand = true;
        break;
      case ExprTokenKind::Close: {
        const bool closesCall = !openIsCall.empty() && openIsCall.back();
        // A ")" without a partner is passed over here and treated as closing no call.
        if (!openIsCall.empty()) openIsCall.pop_back();
        // "f()" needs no operand, but in "f(1,)" the token before ")" is a comma, so an operand is
        // still missing.
        const bool emptyCall = closesCall && i > 0 && tokens[i - 1].kind == ExprTokenKind::Open;
        if (expectOperand && !emptyCall) return here;
        expectOperand = false;
        break;
      }
      case ExprTokenKind::Comma:
        if (expectOperand) return here;
        expectOperand = true;
        break;
      case ExprTokenKind::Operator: {
        const OperatorInfo &info = LookupOperator(token.text);
        if (info.arity == 0) return {};  // an unknown operator: its own fault
        // The minus in "(-5)" lands here as well: after "(" the tokenizer leaves it binary, so it
        // lacks its left operand.
        if (info.arity == 2) {
          // An operator with no operand before it lacks its left one.
          if (expectOperand) return TrapAt(ExpressionFault::MissingOperand, token.offset, EndOf(token));
          expectOperand = true;
        }
        lastOperator = &token;
        break;  // prefix operators keep expecting, postfix ones follow an operand
      }
    }
  }
  if (expectOperand && !tokens.empty()) return atLastOperator(textSize);
  return {};
}

ExpressionTrap FindExpressionTrap(std::string_view text, std::string_view defaultType) {
  ExprTokenList tokens;
  // A text that does not tokenize has a fault of its own, which TokenizeExpression reports.
  if (!TokenizeExpression(text, tokens)) return {};
  for (size_t i = 1; i < tokens.size(); ++i) {
    const ExprToken &left = tokens[i - 1];
    const bool startsTerm = i == 1 || tokens[i - 2].kind != ExprTokenKind::Reference;
    if (IsAssignment(tokens[i]) && left.kind == ExprTokenKind::Value && startsTerm &&
        ClassifyNumberText(left.text) != kNotANumber)
      return TrapAt(ExpressionFault::AssignmentToNumber, left.offset, EndOf(left),
                    "the left side of " + tokens[i].text + " must be a variable, not the number " + left.text);
  }
  for (size_t i = 1; i + 1 < tokens.size(); ++i) {
    const ExprToken &postfix = tokens[i];
    // "u[a]++ - 1" gives u[a], p++, u-, 1. The reported range is "u[a]++" and the hint "(u[a]++)":
    // after a ")" the tokenizer leaves the minus binary. A postfix operator always has a Reference
    // before it, so tokens[i - 1] is its operand.
    if ((postfix.text == "p++" || postfix.text == "p--") && (tokens[i + 1].text == "u-" || tokens[i + 1].text == "u+")) {
      const ExprToken &operand = tokens[i - 1];
      // The stored text "p++" has one letter more than the source, so the end is counted from the
      // offset and not from the text's size.
      const uint32_t end = postfix.offset + 2;
      const std::string written(text.substr(operand.offset, end - operand.offset));
      return TrapAt(ExpressionFault::MinusAfterPostfix, operand.offset, end,
                    "after " + written + " the " + tokens[i + 1].text.substr(1) + " reads as a unary sign",
                    "(" + written + ")");
    }
  }
  // The type rule: the first operand decides.
  std::string_view type = defaultType;
  size_t first = 0;
  while (first < tokens.size() && !IsOperand(tokens[first])) ++first;
  if (first == tokens.size()) return {};
  // A bare name, [x] or l[x] has no type of its own and leaves defaultType in force.
  if (const std::string_view own = TypeOfOperand(tokens[first]); !own.empty()) type = own;
  const std::string firstText = tokens[first].text;
  if (type == "u") {
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i].text != "u-") continue;
      // With one plain operand after the sign the range covers both: "u[a] * -u[b]" gives offsets
      // 7 to 12 and the hint "(0 - u[b])". Before "(" or a call only the sign is marked and no
      // hint is given.
      const bool single = i + 1 < tokens.size() && IsOperand(tokens[i + 1]) &&
                          (i + 2 == tokens.size() || tokens[i + 2].kind != ExprTokenKind::Open);
      const uint32_t end = single ? EndOf(tokens[i + 1]) : tokens[i].offset + 1;
      const std::string operand = single ? tokens[i + 1].text : std::string();
      return TrapAt(ExpressionFault::UnaryMinusInU, tokens[i].offset, end,
                    "unary minus is refused in a u expression (one whose first operand, " + firstText + ", is u)",
                    single ? "(0 - " + operand + ")" : std::string());
    }
  }
  for (size_t i = first + 1; i < tokens.size(); ++i) {
    const std::string_view own = IsOperand(tokens[i]) ? TypeOfOperand(tokens[i]) : std::string_view();
    // An integer number is read in the expression's type; a float is not.
    const bool mixes = tokens[i].kind == ExprTokenKind::Reference ? !own.empty() && own != type
                                                                  : own == "f" && type != "f";
    if (!mixes) continue;
    return TrapAt(ExpressionFault::TypeMix, tokens[i].offset, EndOf(tokens[i]),
                  tokens[i].text + " is " + (own == "u" ? "a u" : own == "i" ? "an i" : "an f") + " value in " +
                      (type == "u" ? "a u" : type == "i" ? "an i" : "an f") +
                      " expression (an expression takes its type from its first operand, " + firstText + ")");
  }
  return {};
}

ExpressionTrap DescribeTokenFault(std::string_view text, ExpressionFault fault, uint32_t begin, uint32_t end) {
  ExpressionTrap trap = TrapAt(fault, begin, end);
  // A range that is empty or runs past the text cannot be quoted, so only the place is returned.
  if (end > text.size() || end <= begin) return trap;
  const std::string written(text.substr(begin, end - begin));
  switch (fault) {
    case ExpressionFault::LetterCase:
      trap.diagnosis = "type letters are lower case";
      trap.hint = char(written[0] - 'A' + 'a') + written.substr(1);
      break;
    case ExpressionFault::PercentAfterNumber: {
      // The same search as in ScanTokens, so it finds the "%" that caused the fault: "5%3" becomes
      // "5 % 3". The range must be the one the tokenizer reported.
      const size_t percent = written.find('%', 1);
      trap.diagnosis = "a % right after a number is read as part of the number";
      trap.hint = written.substr(0, percent) + " % " + written.substr(percent + 1);
      break;
    }
    case ExpressionFault::NegativeExponent:
      trap.diagnosis = "a float exponent cannot be negative inside braces";
      trap.hint = PlainDecimal(written);
      break;
    default:
      break;
  }
  return trap;
}

}  // namespace orbelc
