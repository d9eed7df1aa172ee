// The error record: one failure of the compiler as numbers (catalogue code,
// line, operand, the columns of the user's text at fault, a finer reason),
// from which the catalogue's message text is rendered. The message is the
// contract; the record says where and why beside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orbelc {

// One code per message of the error catalogue (the numbers of
// BCCOMPILER_ERROR_* in orbelc_ext.h).
enum class ErrorCode : int32_t {
  None = 0,
  FileNotFound = 1,
  UnknownCommand = 2,
  InvalidCombination = 3,
  GarbageAtEnd = 4,
  Syntax = 5,
  NumericFormat = 6,
  VariableName = 7,
  UnknownVariable = 8,
  LabelTwice = 9,
  TypeCombination = 10,
  AnonymousLabel = 11,
  MissingLabel = 12,
  Dictionary = 13,
  NothingToDo = 14,
  CannotCreateFile = 15,
  OutOfMemory = 16,
};

// What the front end found, finer than the message (BCCOMPILER_REASON_*).
enum class Reason : int32_t {
  None = 0,
  UnbalancedBracket = 1,
  MissingOperand = 2,
  BadNumberStart = 3,
  TypeMix = 4,
  UnknownName = 5,
  BareNegative = 6,
  BareExponent = 7,
  CaseMismatch = 8,
  BadCharacter = 9,
  BadOperator = 10,
  MnemonicCase = 11,      // a known mnemonic written with capitals
  BareRegister = 12,      // a variable written without its type letter and brackets
  BareLabel = 13,         // a label written without l[ ]
  RegisterNeeded = 14,    // an immediate where the instruction takes only a register
  ConversionLetters = 15, // itf/fti with different letters on their operands
  UnaryMinusInU = 16,     // unary minus in a u expression
  OperandCount = 17,      // a number of operands no form of the instruction has
  LetterCase = 18,        // a type letter written in capitals inside braces
  LabelBlank = 19,        // a blank between a label's name and its colon
  ListWithoutBraces = 20, // var's list not in braces
  TargetNotVariable = 21, // the left side of an assignment is not a variable
  MinusAfterPostfix = 22, // "u[x]++ - 1": the minus after ++/-- reads as unary
  PercentAfterNumber = 23,// "10%3": the % read as part of the number
  NegativeExponent = 24,  // "1e-5" inside braces
};

struct ErrorRecord {
  ErrorCode code = ErrorCode::None;
  int32_t line = 0;      // 1-based; 0 when the message names none
  int32_t operand = -1;  // the K of "parameter K"; -1 when the message has none
  int32_t columnBegin = 0;  // 1-based, 0 when unknown
  int32_t columnEnd = 0;    // one past the last column at fault
  Reason reason = Reason::None;
  std::string name;  // the mnemonic, label, path or entry the message quotes
  // The name the failure is about, as the user wrote it (a variable, label
  // or constant); used to point the columns at it inside a brace group.
  std::string subject;
  // The real fault in words where the message names another one ("mnemonics
  // are lower case: set"), and a suggested fix; "" when there is none.
  std::string diagnosis;
  std::string hint;
};

// Warning codes (BCCOMPILER_WARNING_* in orbelc_ext.h): the source loads,
// but the language wraps a value silently, or the program looks like one
// of the classic mistakes (the analysis after a load, compiler/analysis).
enum class WarningCode : int32_t {
  IntegerRange = 1,     // an integer literal beyond 32 bits
  FloatRange = 2,       // a float literal beyond the float range
  PortRange = 3,        // siop to a port outside 0..254
  NoEffect = 4,         // a brace statement that changes nothing
  FallIntoProc = 5,     // control reaches a proc line from the code above it
  Unreachable = 6,      // code after jmp, exit or ret that no label reaches
  UnreadVariable = 7,   // a variable written and never read
  StackDepth = 8,       // a procedure's rets leave the data stack at different depths
  UnusedLabel = 9,      // a label defined and never used
  Uninitialized = 10,   // a register read where no write can have reached it
};
inline constexpr int32_t kWarningCodeCount = 10;

// The warning's name, as the tool's -Wno-NAME takes it ("unused-label");
// nullptr for a number that is no code.
const char *WarningName(int32_t code);

struct WarningRecord {
  WarningCode code = WarningCode::IntegerRange;
  int32_t line = 0;
  int32_t columnBegin = 0, columnEnd = 0;  // as in ErrorRecord
  std::string_view text;  // one line, no line end, in the load's warning texts (NUL after it)
};

// An error found in the source text by a load (after which the program is
// empty), rather than by a file, an empty state or memory.
constexpr bool IsSourceError(ErrorCode code) {
  return code >= ErrorCode::UnknownCommand && code <= ErrorCode::MissingLabel;
}

// The catalogue's message for a record.
std::string ErrorMessage(const ErrorRecord &record);

// The message without the place it names ("Unknown command: frob, line 3"
// -> "Unknown command: frob"), for tools that show the place themselves.
std::string ErrorHeadline(const ErrorRecord &record);

}  // namespace orbelc
