/*
 * Works out a more exact explanation for a source line that has already failed and writes it into
 * the line's error record. There are separate entry points for a line that failed in parsing, an
 * instruction the dictionary refused and an expression that trapped. The first two try small
 * checks, most of which ask the dictionary whether a slightly changed instruction would be
 * accepted, and stop at the first that fits. All findings go through Diagnose, which sets reason,
 * columns, diagnosis and hint but leaves the error code alone. If no check fits, the record stays
 * as it was.
 */
#include "diagnosis.h"

#include <string_view>

#include "instruction_dictionary.h"
#include "load_state.h"
#include "lower_name.h"
#include "text_scan.h"

namespace orbelc {
namespace {

// Indexed by an immediate's distance from kUImmediate, so the order must match that of the
// immediate kinds: u, i, f.
constexpr uint8_t kRegisterKinds[] = {kURegister, kIRegister, kFRegister};
constexpr uint8_t kOperandKinds[] = {kURegister, kIRegister, kFRegister, kLabel,
                                     kUImmediate, kIImmediate, kFImmediate};

// The table covers counts 0 to 3; anything above is worded as "more" instead of reading past its
// end.
const char *CountWord(unsigned count) {
  static constexpr const char *kWords[] = {"no", "one", "two", "three"};
  return count < 4 ? kWords[count] : "more";
}

// Both range tests rely on the three kinds of each group having consecutive values in the order u,
// i, f.
bool IsImmediate(uint8_t kind) { return kind >= kUImmediate && kind <= kFImmediate; }
bool IsRegister(uint8_t kind) { return kind >= kURegister && kind <= kFRegister; }

bool Accepts(const DictionaryEntry &info, uint8_t k1, uint8_t k2, uint8_t k3) {
  // Form 0 is refused here even where allowed[0] is set, which is why TakesCount looks at
  // allowed[0] itself for an instruction without operands. The size test guards the index that
  // follows it.
  const uint8_t form = ComputeForm(k1, k2, k3);
  return form != 0 && form < info.allowed.size() && info.allowed[form];
}

// Whether the instruction takes some form with `count` operands.
bool TakesCount(const DictionaryEntry &info, unsigned count) {
  if (count == 0) return Accepts(info, kNoOperand, kNoOperand, kNoOperand) || info.allowed[0];
  // Tries each combination of the seven kinds, up to 343 for three operands, and stops at the
  // first accepted one. The cost is acceptable because this runs after a line has failed.
  for (uint8_t a : kOperandKinds) {
    if (count == 1) {
      if (Accepts(info, a, kNoOperand, kNoOperand)) return true;
      continue;
    }
    for (uint8_t b : kOperandKinds) {
      if (count == 2) {
        if (Accepts(info, a, b, kNoOperand)) return true;
        continue;
      }
      for (uint8_t c : kOperandKinds)
        if (Accepts(info, a, b, c)) return true;
    }
  }
  return false;
}

std::string_view Columns(const LineContext &context, uint32_t begin, uint32_t end) {
  // An empty result stands for columns that do not fit the user's line; the check also keeps
  // substr from throwing on a start past the end.
  if (end > context.userLine.size() || end <= begin) return {};
  return context.userLine.substr(begin, end - begin);
}

// A known mnemonic written with capitals.
bool DiagnoseMnemonicCase(LineContext &context, const Command &command, bool onlyFault) {
  // A mnemonic the dictionary knows as written is not a case fault. For "ITF" the lower-case form
  // is found and reported. The replacement is offered only with `onlyFault`, because otherwise
  // correcting the case might not mend the line.
  if (command.mnemonic.empty() || FindInstruction(command.mnemonic) != nullptr) return false;
  const LowerName lower(command.mnemonic);
  if (FindInstruction(lower.view()) == nullptr) return false;
  const uint32_t begin = context.mnemonicBegin;
  Diagnose(context.error, Reason::MnemonicCase, begin, begin + uint32_t(command.mnemonic.size()),
           "mnemonics are lower case: " + std::string(lower.view()), onlyFault ? std::string(lower.view()) : "");
  return true;
}

// An immediate where the instruction takes only a register: the first one
// that, made a register of its letter, gives a form the instruction takes.
bool DiagnoseRegisterNeeded(LineContext &context, const Command &command, const DictionaryEntry &info) {
  for (unsigned k = 0; k < command.count; ++k) {
    // Copied afresh on each round so that one operand is changed at a time. An instruction that
    // would need two immediates turned into registers therefore gets no diagnosis.
    uint8_t kinds[3] = {command.operands[0].kind, command.operands[1].kind, command.operands[2].kind};
    if (!IsImmediate(kinds[k])) continue;
    kinds[k] = kRegisterKinds[kinds[k] - kUImmediate];
    if (!Accepts(info, kinds[0], kinds[1], kinds[2])) continue;
    Diagnose(context.error, Reason::RegisterNeeded, context.operandBegin[k], context.operandEnd[k],
             "operand " + std::to_string(k + 1) + " of " + std::string(command.mnemonic) + " must be a register, not an immediate");
    return true;
  }
  return false;
}

// itf and fti with two registers of different letters.
bool DiagnoseConversionLetters(LineContext &context, const Command &command, const DictionaryEntry &info) {
  const Opcode op = Opcode(info.opcode);
  if ((op != Opcode::Itf && op != Opcode::Fti) || command.count != 2) return false;
  const uint8_t first = command.operands[0].kind, second = command.operands[1].kind;
  if (!IsRegister(first) || !IsRegister(second) || first == second) return false;
  const std::string_view written = Columns(context, context.operandBegin[0], context.operandEnd[1]);
  const std::string_view secondText = Columns(context, context.operandBegin[1], context.operandEnd[1]);
  std::string hint;
  // The hint rewrites the whole span of both operands, so it needs the second one in the form
  // letter, bracket. For "f[a],i[b]" the second operand starts 5 characters into the span, and
  // replacing that character with the first letter gives "f[a],f[b]".
  if (!written.empty() && secondText.size() > 1 && secondText[1] == '[') {
    hint = std::string(written);
    hint[context.operandBegin[1] - context.operandBegin[0]] = written[0];
  }
  Diagnose(context.error, Reason::ConversionLetters, context.operandBegin[0], context.operandEnd[1],
           std::string(command.mnemonic) + " takes the same letter on both operands (the conversion is in the instruction)",
           hint);
  return true;
}

// A bare name where a register or a label was meant.
bool DiagnoseBareName(LineContext &context, const Command &command, unsigned index) {
  const std::string_view written = Columns(context, context.operandBegin[index], context.operandEnd[index]);
  if (!IsIdentifier(written)) return false;
  const LowerName name(written);
  const uint32_t begin = context.operandBegin[index], end = context.operandEnd[index];
  // Variables are tried before labels, so a name that could be either is explained as a variable.
  // The lookup uses the lower-case name, but the suggestion keeps the user's spelling.
  if (context.state.variableMap.find(name.view()) != context.state.variableMap.end()) {
    // The suggested letter follows the operand before it: after an i register, "total" becomes
    // i[total]. With no operand before it, or one that is neither an i nor an f register, the
    // letter is u.
    const uint8_t previous = index > 0 ? command.operands[index - 1].kind : uint8_t(kNoOperand);
    const char letter = previous == kIRegister ? 'i' : previous == kFRegister ? 'f' : 'u';
    const std::string reference = std::string(1, letter) + "[" + std::string(written) + "]";
    Diagnose(context.error, Reason::BareRegister, begin, end,
             std::string(written) + " is a variable: a register is written with its type letter, " + reference,
             reference);
    return true;
  }
  const DictionaryEntry *info = FindInstruction(command.mnemonic);
  if (info == nullptr) return false;
  uint8_t kinds[3] = {};
  for (unsigned k = 0; k < index; ++k) kinds[k] = command.operands[k].kind;
  // Asks whether the instruction would accept a label at this position after the operands already
  // parsed; if not, suggesting l[...] would only lead to another error.
  kinds[index] = kLabel;
  if (!Accepts(*info, kinds[0], kinds[1], kinds[2])) return false;
  const std::string reference = "l[" + std::string(written) + "]";
  Diagnose(context.error, Reason::BareLabel, begin, end, "a label is written " + reference, reference);
  return true;
}

}  // namespace

void Diagnose(ErrorRecord &error, Reason reason, uint32_t begin, uint32_t end, std::string diagnosis,
              std::string hint) {
  error.reason = reason;
  // Turns a 0-based range into 1-based columns with an exclusive end: [4, 7) becomes 5 and 8. An
  // empty range keeps the columns the record already had.
  if (end > begin) {
    error.columnBegin = int32_t(begin) + 1;
    error.columnEnd = int32_t(end) + 1;
  }
  error.diagnosis = std::move(diagnosis);
  error.hint = std::move(hint);
}

void DiagnoseFailedLine(LineContext &context, const TokenList &tokens, const Command &command) {
  const Token first = tokens.At(0);
  // Lines with more tokens than the list keeps are left alone, since the checks below read tokens
  // by index.
  if (first.group != kPlainToken || first.text.empty() || tokens.count > TokenList::kKeptTokens) return;
  const ErrorCode code = context.error.code;
  // "loop :" is a label with a blank before its colon.
  if (tokens.count == 2 && tokens.At(1).text == ":" && IsIdentifier(first.text)) {
    Diagnose(context.error, Reason::LabelBlank, first.Begin(), tokens.At(1).End(),
             "a label's colon follows its name without a blank", std::string(first.text) + ":");
    return;
  }
  // These lines begin with a declaration word or a label instead of a mnemonic, so the instruction
  // checks below do not apply.
  if (first.text == "var" || first.text == "def" || first.text == "proc" || first.text.back() == ':') return;
  if (DiagnoseMnemonicCase(context, command, false)) return;
  // Token 0 is the mnemonic, so token number command.count is the last operand counted, whose
  // index is one less: with a count of 2, token 2 is operand index 1. The test for a count above 0
  // keeps that subtraction from wrapping.
  if (code == ErrorCode::NumericFormat && command.count > 0 && tokens.At(command.count).group == kPlainToken &&
      DiagnoseBareName(context, command, command.count - 1u))
    return;
  if (code == ErrorCode::TypeCombination) {
    if (const DictionaryEntry *info = FindInstruction(command.mnemonic))
      if (!DiagnoseConversionLetters(context, command, *info)) DiagnoseRegisterNeeded(context, command, *info);
  }
}

void DiagnoseRejectedInstruction(LineContext &context, const Command &command, Validity validity) {
  if (validity == Validity::UnknownMnemonic) {
    // The line was parsed in full here, so the case is taken as the only fault and a replacement
    // is offered.
    DiagnoseMnemonicCase(context, command, true);
    return;
  }
  const DictionaryEntry *info = FindInstruction(command.mnemonic);
  if (info == nullptr) return;
  if (!TakesCount(*info, command.count)) {
    // Said for an instruction of one operand count only.
    unsigned counts = 0, count = 0;
    // `count` ends up as the last accepted number of operands, which is the sole one when `counts`
    // is 1. An instruction with several valid counts gets no message, as no single number could be
    // named.
    for (unsigned c = 0; c <= 3; ++c)
      if (TakesCount(*info, c)) ++counts, count = c;
    if (counts != 1) return;
    std::string words = std::string(command.mnemonic) + " takes " + CountWord(count) + (count == 1 ? " operand" : " operands");
    if (Opcode(info->opcode) == Opcode::Cmp)
      words += " (the value compared with); the conditional jump after it names the other";
    // An instruction of one immediate operand is mended by writing one.
    const bool takesNumber = count == 1 && Accepts(*info, kUImmediate, kNoOperand, kNoOperand);
    const uint32_t begin = context.mnemonicBegin, end = begin + uint32_t(command.mnemonic.size());
    // With no operand to point at, the mnemonic is marked and the hint adds a 0 after it. The
    // other branch keeps the columns already in the record, subtracting 1 because Diagnose adds it
    // again.
    if (command.count == 0 && takesNumber)
      Diagnose(context.error, Reason::OperandCount, begin, end, words, std::string(command.mnemonic) + " 0");
    else
      Diagnose(context.error, Reason::OperandCount, uint32_t(context.error.columnBegin - 1),
               uint32_t(context.error.columnEnd - 1), words);
    return;
  }
  // The number of operands fits, so what remains to check is their kinds.
  DiagnoseRegisterNeeded(context, command, *info);
}

void DiagnoseExpression(LineContext &context, uint32_t groupBegin, const ExpressionTrap &trap) {
  if (trap.fault == ExpressionFault::None || trap.end <= trap.begin) return;
  // Trap offsets count from the start of the group's text: a group at 10 with a trap at [2, 5)
  // marks [12, 15) of the line.
  Diagnose(context.error, ReasonOfExpressionFault(trap.fault), groupBegin + trap.begin, groupBegin + trap.end,
           trap.diagnosis, trap.hint);
}

Reason ReasonOfExpressionFault(ExpressionFault fault) {
  // Without a default case, compilers can warn when a new fault is not mapped; the return after
  // the switch covers values outside the enumeration.
  switch (fault) {
    case ExpressionFault::UnbalancedParenthesis: return Reason::UnbalancedBracket;
    case ExpressionFault::MissingOperand: return Reason::MissingOperand;
    case ExpressionFault::BadNumber: return Reason::BadNumberStart;
    case ExpressionFault::BadOperator: return Reason::BadOperator;
    case ExpressionFault::BadCharacter: return Reason::BadCharacter;
    case ExpressionFault::LetterCase: return Reason::LetterCase;
    case ExpressionFault::PercentAfterNumber: return Reason::PercentAfterNumber;
    case ExpressionFault::NegativeExponent: return Reason::NegativeExponent;
    case ExpressionFault::AssignmentToNumber: return Reason::TargetNotVariable;
    case ExpressionFault::MinusAfterPostfix: return Reason::MinusAfterPostfix;
    case ExpressionFault::UnaryMinusInU: return Reason::UnaryMinusInU;
    case ExpressionFault::TypeMix: return Reason::TypeMix;
    case ExpressionFault::None: return Reason::None;
  }
  return Reason::None;
}

}  // namespace orbelc
