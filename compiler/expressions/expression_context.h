// State of the expression compiler between statements of one program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "expression_token.h"
#include "text_hash.h"

namespace orbelc {

// Why a brace expression does not compile.
enum class ExpressionFault : uint8_t {
  None,
  UnbalancedParenthesis,  // a "(" or ")" without its partner
  MissingOperand,         // an operator or call without enough operands
  BadNumber,              // a number that is not written as one
  BadOperator,            // "++"/"--" with no operand beside it, a stray ","
  BadCharacter,           // a character no token starts with, a malformed name
  // Finer faults, each a known mistake (found where the ones above are):
  LetterCase,             // "U[a]": a type letter in capitals
  PercentAfterNumber,     // "10%3": the "%" read as part of the number
  NegativeExponent,       // "1e-5": an exponent with a minus
  // Found in an expression whose generated lines failed (see
  // FindExpressionTrap):
  AssignmentToNumber,     // "5 = u[a]"
  MinusAfterPostfix,      // "u[a]++ - 1": the minus reads as unary
  UnaryMinusInU,          // "-u[b]" in a u expression
  TypeMix,                // an operand of another type than the expression's
};

// What compiling one expression text gave and did, kept so that the same
// text compiled again under the same conditions (see CompileExpression) is
// answered without compiling it.
struct CompiledExpression {
  std::string code;    // without the declaration line of new temporaries
  std::string result;
  std::string type;
  int32_t tempsUsed = 0;
  bool inPlace = false;
  std::map<std::string, uint8_t> reservedNames;  // as the compile left them
  // The caller's own note on what it made of `code` (the front end: where
  // it keeps the Commands the code parsed to); -1 while it has none.
  int32_t callerNote = -1;
};

// Enough for the expressions a program repeats; a program of ever new
// expressions stops keeping them here, where they would only take memory.
inline constexpr size_t kMaxCompiledExpressions = size_t(1) << 14;

struct ExpressionContext {
  bool ok = false;                   // the current expression compiles
  std::string result;                // operand text holding the expression's value
  std::string type = "u";            // type letter of the expression being compiled
  std::string defaultType = "u";
  std::string tempPrefix = "___temporary__register__num_";
  int32_t tempsUsed = 0;             // number part of the next new temporary
  int32_t tempsDeclared = 0;         // temporaries 0..tempsDeclared-1 are declared
  std::string labelPrefix = "___temporary__generated__label__num_";
  int32_t labelCounter = 0;          // next generated label, across the program
  bool inPlace = false;              // the last template used "%p1r"
  std::map<std::string, uint8_t> reservedNames;  // name -> 0 temporary, 1 reserved result
  // Set by the caller when the expression is the last of its statement:
  // what it would reserve is given up at once, so an expression answered
  // from `compiled` need not restore it.
  bool endsStatement = false;
  // Why and where (0-based offsets in the expression text, end exclusive;
  // both 0 when unknown) the last expression failed.
  ExpressionFault fault = ExpressionFault::None;
  uint32_t faultBegin = 0, faultEnd = 0;
  // Expressions compiled so far, by text (see CompiledExpression).
  TextMap<CompiledExpression> compiled;
  uint64_t compiledLookups = 0, compiledHits = 0;  // texts looked up in `compiled`, and found
  // The last expression's tokens and their postfix order: kept between
  // expressions so that their room is taken once, not per expression.
  ExprTokenList tokens, postfix;
  // The entry of `compiled` whose code the last CompileExpression returned
  // exactly (no declaration line added), or null.
  CompiledExpression *answer = nullptr;
};

// Resets the context for a new program (called by ResetCompiler).
void ResetExpressionContext(ExpressionContext &context);

// Compiles the text of one brace group into assembly lines separated by "\r"
// (empty with context.ok == false on failure); context.result names the
// operand that holds the value.
std::string CompileExpression(ExpressionContext &context, std::string_view text);

}  // namespace orbelc
