// ParseStatement: var, def, proc, labels, instructions, expression statements
// and braced operands.
#include "statement_parser.h"

#include <algorithm>
#include <string>

#include "diagnosis.h"
#include "expansion_cache.h"
#include "instruction_dictionary.h"
#include "load_state.h"
#include "labels.h"
#include "literals.h"
#include "operands.h"
#include "text_scan.h"
#include "tokenizer.h"

namespace orbelc {
namespace {

// Generated lines never hold brace groups; the limit only keeps a faulty
// expansion from recursing without end.
constexpr int kMaxExpansionDepth = 4;

// The sum is taken in unsigned arithmetic because signed overflow is undefined; an address near
// the top of the int32_t range wraps instead.
int32_t AdvanceAddress(int32_t address, uint8_t size) { return int32_t(uint32_t(address) + size); }

// Operands of different types (u, i, f registers and immediates) side by
// side: the likely cause of an operand combination that forms no
// instruction.
bool MixesRegisterTypes(const Command &command) {
  // The type number of the last typed operand (0 u, 1 i, 2 f), or -1 until one has been met.
  int seen = -1;
  bool registerSeen = false;
  for (unsigned k = 0; k < command.count; ++k) {
    const uint8_t kind = command.operands[k].kind;
    int type = -1;
    // Subtracting the first kind of each range puts registers and immediates on one scale, so an i
    // register and an i immediate both give 1.
    if (kind >= kURegister && kind <= kFRegister) type = kind - kURegister, registerSeen = true;
    if (kind >= kUImmediate && kind <= kFImmediate) type = kind - kUImmediate;
    if (type < 0) continue;
    // The first mismatch settles the answer. Two immediates of different types with no register
    // before them give false, even if a register follows.
    if (seen >= 0 && seen != type) return registerSeen;
    seen = type;
  }
  return false;
}

Reason TokenFaultReason(TokenFault fault) {
  switch (fault) {
    case TokenFault::OpenGroup: return Reason::UnbalancedBracket;
    case TokenFault::BareNegative: return Reason::BareNegative;
    case TokenFault::BareExponent: return Reason::BareExponent;
    // Takes in BadCharacter as well as any fault without a case of its own.
    default: return Reason::BadCharacter;
  }
}

// Marks [begin, end) of a source line as the user's text now being parsed;
// generated lines (depth > 0) keep the source token they came from.
void Focus(LineContext &context, int depth, uint32_t begin, uint32_t end) {
  // Offsets in a generated line count from that line's own start and would select unrelated
  // columns of the user's line.
  if (depth > 0) return;
  context.userBegin = begin;
  context.userEnd = end;
}

// The end of one generated line, parsed into `generated`: an instruction
// checked and given its address, a label given its address, nothing
// dropped. False on a failure, which then reads as a syntax error.
bool PlaceGeneratedCommand(LineContext &context, StatementResult result, CommandList::iterator generated) {
  switch (result) {
    case StatementResult::Instruction:
      if (ValidateCommand(*generated) != Validity::Valid) {
        Fail(context, ErrorCode::Syntax, MixesRegisterTypes(*generated) ? Reason::TypeMix : Reason::None);
        context.error.operand = generated->count;
        return false;
      }
      generated->address = context.address;
      context.address = AdvanceAddress(context.address, generated->size);
      return true;
    case StatementResult::Label:
      generated->address = context.address;
      return true;
    case StatementResult::NoCommand:
      DropCommand(context.state, generated);
      return true;
    case StatementResult::Failed:
      break;
  }
  // The innermost failing line names the operand: the count of its Command.
  if (context.error.operand < 0) context.error.operand = generated->count;
  // Only an unknown variable keeps its own message inside generated lines.
  if (context.error.code != ErrorCode::UnknownVariable) context.error.code = ErrorCode::Syntax;
  return false;
}

// The operand form and size of an instruction whose operands are parsed.
StatementResult CompleteInstruction(LineContext &context, Command &command) {
  command.form = ComputeForm(command.operands[0].kind, command.operands[1].kind, command.operands[2].kind);
  if (command.form == 0)
    return Fail(context, ErrorCode::TypeCombination, MixesRegisterTypes(command) ? Reason::TypeMix : Reason::None);
  command.size = uint8_t(4 + 4 * command.count);
  return StatementResult::Instruction;
}

// Defines `name` as the label of `current`, at the next instruction's address.
StatementResult AddLabel(LineContext &context, std::string_view name, CommandList::iterator current, LabelKind kind,
                         int32_t columnBegin, int32_t columnEnd) {
  LoadState &state = context.state;
  std::string_view defined;
  const ErrorCode code = DefineLabel(state, name, *current, context.address, &defined);
  if (code != ErrorCode::None) return Fail(context, code);
  context.labels.Remember(defined, context.address);
  state.labelDefinitions.push_back({std::string(name), kind, context.line, columnBegin, columnEnd, &*current});
  return StatementResult::Label;
}

}  // namespace

StatementResult Fail(LineContext &context, ErrorCode code, Reason reason, std::string_view subject) {
  ErrorRecord &error = context.error;
  // Code, reason and subject are written together or not at all, so a later call cannot pair its
  // reason with an earlier code.
  if (error.code == ErrorCode::None) {
    error.code = code;
    error.reason = reason;
    error.subject.assign(subject);
  }
  return StatementResult::Failed;
}

void PointAt(LineContext &context, uint32_t begin, uint32_t end) {
  ErrorRecord &error = context.error;
  // Stored columns are 1-based, so 0 means not set yet. The first usable range wins, which lets an
  // inner caller place an error precisely before ParseStatement makes its own general call.
  if (error.columnBegin != 0 || end <= begin) return;
  const std::string_view line = context.userLine;
  // For "def abc", ParseDef asks for the range 7 to 8 of a line with 7 characters, and the error
  // gets columns 8 to 9.
  if (begin >= line.size() && !line.empty()) {
    // Nothing written where the text at fault should be: the column after the line.
    error.columnBegin = int32_t(line.size()) + 1;
    error.columnEnd = error.columnBegin + 1;
    return;
  }
  if (end > line.size()) end = uint32_t(line.size());
  // After the clamp this holds only for an empty line; in any other line a begin past the end was
  // handled above.
  if (end <= begin) return;
  if (!error.subject.empty()) {
    // Narrows the range to the name at fault. With "{a+bad}" at 8 to 15 and the subject "bad", the
    // name is found at 3, the range becomes 11 to 14 and the stored columns are 12 and 15. A
    // subject that is not found leaves the range as it was.
    const size_t found = FindWord(line.substr(begin, end - begin), error.subject);
    if (found != std::string_view::npos) {
      begin += uint32_t(found);
      end = begin + uint32_t(error.subject.size());
    }
  }
  error.columnBegin = int32_t(begin) + 1;
  error.columnEnd = int32_t(end) + 1;
}

Validity ValidateCommand(Command &command) {
  const DictionaryEntry *info = FindInstruction(command.mnemonic);
  if (!info) return Validity::UnknownMnemonic;
  if (command.form >= info->allowed.size() || !info->allowed[command.form]) return Validity::FormNotAllowed;
  command.opcode = Opcode(info->opcode);
  command.mnemonic = MnemonicOf(command.opcode);
  return Validity::Valid;
}

size_t GeneratedLineCount(std::string_view lines) {
  if (lines.empty()) return 0;
  return size_t(std::count(lines.begin(), lines.end(), '\r')) + (lines.back() == '\r' ? 0 : 1);
}

// generated-lines: line { "\r" line } [ "\r" ]
bool ExpandGeneratedLines(LineContext &context, std::string_view lines, CommandList::iterator before, int depth) {
  if (depth >= kMaxExpansionDepth) return Fail(context, ErrorCode::Syntax), false;
  LoadState &state = context.state;
  while (!lines.empty()) {
    const size_t end = lines.find('\r');
    const std::string_view text = lines.substr(0, end);
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);

    CommandList::iterator generated = NewCommand(state, before);
    generated->line = context.line;
    if (!PlaceGeneratedCommand(context, ParseStatement(context, text, generated, depth + 1), generated)) return false;
  }
  return true;
}

namespace {

// braced-expression: "{" expression "}"
// Hands a brace group to the expression compiler and parses the lines it
// returns before `before`; the value's operand text is then
// state.expression.result.
bool ExpandExpression(LineContext &context, const Token &group, CommandList::iterator before, int depth) {
  if (depth >= kMaxExpansionDepth) return Fail(context, ErrorCode::Syntax), false;
  ExpressionContext &expression = context.state.expression;
  const std::string generated = CompileExpression(expression, group.text);
  if (!expression.ok) {
    Fail(context, ErrorCode::Syntax, ReasonOfExpressionFault(expression.fault));
    if (depth == 0 && expression.faultEnd > expression.faultBegin) {
      PointAt(context, group.offset + expression.faultBegin, group.offset + expression.faultEnd);
      DiagnoseExpression(context, group.offset,
                         DescribeTokenFault(group.text, expression.fault, expression.faultBegin, expression.faultEnd));
    } else if (depth == 0 && expression.fault == ExpressionFault::None) {
      // Values left over, with no place known: a known mistake may show it.
      DiagnoseExpression(context, group.offset, FindExpressionTrap(group.text, expression.defaultType));
    }
    return false;
  }
  // The same code as an earlier expression's: its Commands are kept.
  CompiledExpression *const answer = expression.answer;
  if (answer && ReplayExpansion(context, answer->callerNote, before)) return true;
  const ExpansionMarks mark = MarkExpansion(context);
  if (ExpandGeneratedLines(context, generated, before, depth)) {
    if (answer) answer->callerNote = RememberExpansion(context, GeneratedLineCount(generated), before, mark);
    return true;
  }
  // A generated line failed: name the mistake in the user's text, if known.
  if (depth == 0 && context.error.code == ErrorCode::Syntax)
    DiagnoseExpression(context, group.offset, FindExpressionTrap(group.text, expression.defaultType));
  return false;
}

// Parameters that are each "[name]" with a variable name: a procedure's
// first lines ("name:", "var {parameters}" and a pop of each parameter, the
// last pushed first) then come out the same when built directly as when
// written out and parsed, as they are for any other parameter list.
bool IsPlainParameterList(std::string_view list) {
  while (true) {
    const size_t comma = list.find(',');
    const std::string_view entry = TrimBlanks(list.substr(0, comma));
    if (entry.size() < 3 || entry.front() != '[' || entry.back() != ']' ||
        !IsIdentifier(entry.substr(1, entry.size() - 2)))
      return false;
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

StatementResult ExpandPlainProc(LineContext &context, const Token &name, std::string_view parameters,
                                CommandList::iterator current) {
  LoadState &state = context.state;
  CommandList::iterator label = NewCommand(state, current);
  label->line = context.line;
  label->mnemonic = name.text;
  const StatementResult defined = AddLabel(context, name.text, label, LabelKind::Procedure, int32_t(name.Begin()) + 1,
                                           int32_t(name.End()) + 1);
  if (!PlaceGeneratedCommand(context, defined, label)) return StatementResult::Failed;
  // Every entry is a "[name]": the declaration cannot fail.
  DeclareVariables(context, parameters);
  while (true) {
    const size_t comma = parameters.find(',');
    CommandList::iterator pop = NewCommand(state, current);
    pop->line = context.line;
    pop->mnemonic = "pop";
    pop->count = 1;
    const StatementResult parsed =
        ParseOperand(context, pop->operands[0], TrimBlanks(parameters.substr(0, comma)), kNoOperand)
            ? CompleteInstruction(context, *pop)
            : StatementResult::Failed;
    if (!PlaceGeneratedCommand(context, parsed, pop)) return StatementResult::Failed;
    if (comma == std::string_view::npos) return StatementResult::NoCommand;
    parameters.remove_prefix(comma + 1);
  }
}

// statement: "proc" name "{" parameters "}"
StatementResult ParseProc(LineContext &context, const TokenList &tokens, CommandList::iterator current, int depth) {
  if (tokens.count > 3) return Fail(context, ErrorCode::GarbageAtEnd);
  const Token name = tokens.At(1), parameters = tokens.At(2);
  if (name.group != kPlainToken || name.text.empty() || parameters.group != kBraceGroup || parameters.text.empty())
    return Fail(context, ErrorCode::Syntax, name.text.empty() || parameters.text.empty() ? Reason::MissingOperand
                                                                                           : Reason::None);
  Focus(context, depth, name.Begin(), parameters.End());
  if (depth < kMaxExpansionDepth && IsIdentifier(name.text) && IsPlainParameterList(parameters.text))
    return ExpandPlainProc(context, name, parameters.text, current);
  const size_t labelDefinition = context.state.labelDefinitions.size();
  std::string lines;
  lines.reserve(2 * parameters.text.size() + name.text.size() + 16);
  lines.append(name.text).append(":\r");
  lines.append("var {").append(parameters.text).append("}\r");
  std::string_view rest = parameters.text;
  while (true) {
    const size_t comma = rest.find(',');
    lines.append("pop ").append(TrimBlanks(rest.substr(0, comma))).append("\r");
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (!ExpandGeneratedLines(context, lines, current, depth)) return StatementResult::Failed;
  // The generated "name:" line defined the procedure's label; it is written
  // at the name after "proc".
  LabelDefinition &definition = context.state.labelDefinitions[labelDefinition];
  definition.kind = LabelKind::Procedure;
  definition.columnBegin = int32_t(name.Begin()) + 1;
  definition.columnEnd = int32_t(name.End()) + 1;
  return StatementResult::NoCommand;
}

// statement: "def" name value
StatementResult ParseDef(LineContext &context, const TokenList &tokens, int depth) {
  LoadState &state = context.state;
  if (tokens.count > 3) return Fail(context, ErrorCode::GarbageAtEnd);
  const Token name = tokens.At(1), value = tokens.At(2);
  if (!IsIdentifier(name.text)) {
    Focus(context, depth, name.Begin(), name.End());
    return Fail(context, ErrorCode::VariableName, name.text.empty() ? Reason::MissingOperand : Reason::None);
  }
  // A repeated "def" keeps the first value and leaves nothing behind.
  if (state.constantMap.find(name.text) != state.constantMap.end()) return StatementResult::NoCommand;
  if (ClassifyLiteral(value.text, false, false) == 0) {
    if (value.text.empty()) Focus(context, depth, tokens.end, tokens.end + 1);
    else Focus(context, depth, value.Begin(), value.End());
    return Fail(context, ErrorCode::NumericFormat, value.text.empty() ? Reason::MissingOperand : Reason::None);
  }
  state.constantMap.emplace(std::string(name.text), std::string(value.text));
  state.constantDefinitions.emplace(std::string(name.text), int32_t(state.nameDefinitions.size()));
  state.nameDefinitions.push_back({std::string(name.text), NameKind::Constant, -1, context.line, std::string(value.text)});
  return StatementResult::NoCommand;
}

// statement: mnemonic [operand [operand [operand]]]
StatementResult ParseInstruction(LineContext &context, const TokenList &tokens, CommandList::iterator current,
                                 int depth) {
  if (tokens.count == 1) return StatementResult::Instruction;
  LoadState &state = context.state;
  Command &command = *current;
  for (size_t k = 1; k < tokens.count; ++k) {
    const Token token = tokens.At(k);
    if (depth == 0) {
      Focus(context, depth, token.Begin(), token.End());
      context.operandBegin[k - 1] = token.Begin();
      context.operandEnd[k - 1] = token.End();
    }
    std::string_view text = token.text;
    if (token.group == kBraceGroup) {
      state.expression.endsStatement = depth == 0 && k + 1 == tokens.count;
      const bool expanded = ExpandExpression(context, token, current, depth);
      state.expression.endsStatement = false;
      if (!expanded) return StatementResult::Failed;
      text = state.expression.result;
    }
    command.count += 1;
    const uint8_t previousKind = k > 1 ? command.operands[k - 2].kind : uint8_t(kNoOperand);
    if (!ParseOperand(context, command.operands[k - 1], text, previousKind)) {
      if (depth == 0) state.expression.reservedNames.clear();
      return StatementResult::Failed;
    }
  }
  if (depth == 0) state.expression.reservedNames.clear();
  const StatementResult result = CompleteInstruction(context, command);
  if (result == StatementResult::Failed) Focus(context, depth, tokens.At(1).Begin(), tokens.end);
  return result;
}

StatementResult ParseTokens(LineContext &context, const TokenList &tokens, CommandList::iterator current,
                            int depth) {
  LoadState &state = context.state;
  if (tokens.count > TokenList::kKeptTokens) {
    Focus(context, depth, tokens.extraOffset, tokens.end);
    return Fail(context, ErrorCode::GarbageAtEnd);
  }

  const Token first = tokens.At(0);
  current->mnemonic = first.text;

  if (tokens.count == 1 && first.group == kBraceGroup) {
    state.expression.endsStatement = depth == 0;
    const bool expanded = ExpandExpression(context, first, current, depth);
    state.expression.endsStatement = false;
    if (!expanded) return StatementResult::Failed;
    if (depth == 0) state.expression.reservedNames.clear();
    return StatementResult::NoCommand;
  }
  if (first.group != kPlainToken) return Fail(context, ErrorCode::Syntax);

  // A statement with a fixed number of tokens points a surplus at its first extra token.
  auto garbageFrom = [&](size_t index) {
    Focus(context, depth, tokens.At(index).Begin(), tokens.end);
    return Fail(context, ErrorCode::GarbageAtEnd);
  };
  if (first.text == "var") {
    if (tokens.count > 2) return garbageFrom(2);
    const Token list = tokens.At(1);
    Focus(context, depth, list.Begin(), list.End());
    if (list.group != kBraceGroup) {
      Fail(context, ErrorCode::Syntax, list.text.empty() ? Reason::MissingOperand : Reason::None);
      if (depth == 0 && list.text.size() > 1 && list.text.front() == '[')
        Diagnose(context.error, Reason::ListWithoutBraces, list.Begin(), list.End(), "var takes its list in braces",
                 "{" + std::string(list.text) + "}");
      return StatementResult::Failed;
    }
    return DeclareVariables(context, list.text) ? StatementResult::NoCommand : StatementResult::Failed;
  }
  if (first.text == "proc") {
    if (tokens.count > 3) return garbageFrom(3);
    return ParseProc(context, tokens, current, depth);
  }
  if (first.text == "def") {
    if (tokens.count > 3) return garbageFrom(3);
    return ParseDef(context, tokens, depth);
  }
  if (first.text.back() == ':') {
    if (tokens.count > 1) return garbageFrom(1);
    const std::string_view name = TrimBlanks(first.text.substr(0, first.text.size() - 1));
    if (depth > 0) return AddLabel(context, name, current, LabelKind::Generated, 0, 0);
    const int32_t columnBegin = int32_t(first.Begin() + (name.data() - first.text.data())) + 1;
    return AddLabel(context, name, current, name == "@@" ? LabelKind::Anonymous : LabelKind::Plain, columnBegin,
                    columnBegin + int32_t(name.size()));
  }
  return ParseInstruction(context, tokens, current, depth);
}

}  // namespace

// line: [statement] ["#" comment]
StatementResult ParseStatement(LineContext &context, std::string_view lineText, CommandList::iterator current,
                               int depth) {
  TokenList tokens;
  TokenFaultInfo fault;
  StatementResult result;
  if (!Tokenize(lineText, depth > 0, tokens, &fault)) {
    result = Fail(context, ErrorCode::Syntax, TokenFaultReason(fault.fault));
    if (depth == 0) PointAt(context, fault.begin, fault.end);
  } else if (tokens.count == 0) {
    return StatementResult::NoCommand;
  } else {
    if (depth == 0) {
      context.mnemonicBegin = context.userBegin = tokens.At(0).Begin();
      context.userEnd = tokens.end;
    }
    result = ParseTokens(context, tokens, current, depth);
  }
  if (result != StatementResult::Failed) return result;
  // The innermost failing line names the operand: the count of its Command.
  if (context.error.operand < 0) context.error.operand = current->count;
  if (depth == 0) {
    PointAt(context, context.userBegin, context.userEnd);
    if (tokens.count > 0) DiagnoseFailedLine(context, tokens, *current);
  }
  return result;
}

}  // namespace orbelc
