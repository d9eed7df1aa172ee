// ParseStatement: var, def, proc, labels, instructions, expression statements
// and braced operands.
#include "statement_parser.h"

#include <string>

#include "compiler_state.h"
#include "labels.h"
#include "literals.h"
#include "operands.h"
#include "tokenizer.h"

namespace orbelc {
namespace {

// Generated lines never hold brace groups; the limit only keeps a faulty
// expansion from recursing without end.
constexpr int kMaxExpansionDepth = 4;

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

int32_t AdvanceAddress(int32_t address, uint8_t size) { return int32_t(uint32_t(address) + size); }

}  // namespace

// generated-lines: line { "\r" line } [ "\r" ]
int ExpandGeneratedLines(CompilerState &state, std::string_view lines, CommandList::iterator &current, int32_t &address,
                int32_t line, int depth) {
  if (depth >= kMaxExpansionDepth) return kStatementSyntaxError;
  const CommandList::iterator own = current;
  while (!lines.empty()) {
    const size_t end = lines.find('\r');
    const std::string_view text = lines.substr(0, end);
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);

    CommandList::iterator generated = state.commands.emplace(own);
    generated->line = line;
    current = generated;
    const int result = ParseStatement(state, text, current, address, line, depth + 1);
    switch (result) {
      case kStatementInstruction: {
        const InstructionInfo *info = FindInstruction(generated->mnemonic);
        if (!info || !info->allowed[generated->form]) return kStatementSyntaxError;
        generated->opcode = Opcode(info->opcode);
        generated->address = address;
        address = AdvanceAddress(address, generated->size);
        break;
      }
      case kStatementLabel:
        generated->address = address;
        break;
      case kStatementNoCommand:
        state.commands.erase(generated);
        break;
      case kStatementUnknownVariable:
        return kStatementUnknownVariable;
      default:
        return kStatementSyntaxError;
    }
    current = own;
  }
  return 0;
}

namespace {

// braced-expression: "{" expression "}"
// Hands a brace group to the expression compiler and parses the lines it
// returns; the value's operand text is then state.expression.result.
int ExpandExpression(CompilerState &state, std::string_view groupText, CommandList::iterator &current,
                     int32_t &address, int32_t line, int depth) {
  if (depth >= kMaxExpansionDepth) return kStatementSyntaxError;
  const std::string generated = CompileExpression(state.expression, std::string(groupText));
  if (!state.expression.ok) return kStatementSyntaxError;
  return ExpandGeneratedLines(state, generated, current, address, line, depth);
}

// statement: "proc" name "{" parameters "}"
int ParseProc(CompilerState &state, const TokenList &tokens, CommandList::iterator &current, int32_t &address,
              int32_t line, int depth) {
  if (tokens.count > 3) return kStatementTooManyTokens;
  const Token name = tokens.At(1), parameters = tokens.At(2);
  if (name.group != kPlainToken || name.text.empty() || parameters.group != kBraceGroup || parameters.text.empty())
    return kStatementSyntaxError;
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
  const int result = ExpandGeneratedLines(state, lines, current, address, line, depth);
  return result ? result : kStatementNoCommand;
}

// statement: "def" name value
int ParseDef(CompilerState &state, const TokenList &tokens) {
  if (tokens.count > 3) return kStatementTooManyTokens;
  const std::string_view name = tokens.At(1).text, value = tokens.At(2).text;
  if (!IsIdentifier(name)) return kStatementBadName;
  if (state.constantMap.find(name) != state.constantMap.end()) return kStatementConstantTwice;
  if (ClassifyLiteral(value, false, false) == 0) return kStatementBadNumber;
  state.constantMap.emplace(std::string(name), std::string(value));
  return kStatementNoCommand;
}

// statement: mnemonic [operand [operand [operand]]]
int ParseInstruction(CompilerState &state, const TokenList &tokens, CommandList::iterator &current,
                     int32_t &address, int32_t line, int depth) {
  if (tokens.count == 1) return kStatementInstruction;
  Command &command = *current;
  int result = 0;
  for (size_t k = 1; k < tokens.count && result == 0; ++k) {
    const Token token = tokens.At(k);
    std::string_view text = token.text;
    if (token.group == kBraceGroup) {
      if (const int expanded = ExpandExpression(state, token.text, current, address, line, depth)) return expanded;
      text = state.expression.result;
    }
    command.count += 1;
    const uint8_t previousKind = k > 1 ? command.operands[k - 2].kind : uint8_t(kNoOperand);
    result = ParseOperand(state, command.operands[k - 1], text, previousKind, line);
  }
  if (depth == 0) state.expression.reservedNames.clear();
  if (result != 0) return result;
  command.form = ComputeForm(command.operands[0].kind, command.operands[1].kind, command.operands[2].kind);
  if (command.form == 0) return kStatementBadTypeCombination;
  command.size = uint8_t(4 + 4 * command.count);
  return kStatementInstruction;
}

}  // namespace

// line: [statement] ["#" comment]
int ParseStatement(CompilerState &state, std::string_view lineText, CommandList::iterator &current,
                   int32_t &address, int32_t line, int depth) {
  TokenList tokens;
  if (!Tokenize(lineText, depth > 0, tokens)) return kStatementSyntaxError;
  if (tokens.count == 0) return kStatementNoCommand;
  if (tokens.count > TokenList::kKeptTokens) return kStatementTooManyTokens;

  const Token first = tokens.At(0);
  current->mnemonic.assign(first.text);

  if (tokens.count == 1 && first.group == kBraceGroup) {
    if (const int result = ExpandExpression(state, first.text, current, address, line, depth)) return result;
    if (depth == 0) state.expression.reservedNames.clear();
    return kStatementNoCommand;
  }
  if (first.group != kPlainToken) return kStatementSyntaxError;

  if (first.text == "var") {
    if (tokens.count > 2) return kStatementTooManyTokens;
    if (tokens.At(1).group != kBraceGroup) return kStatementSyntaxError;
    return DeclareVariables(state, tokens.At(1).text);
  }
  if (first.text == "proc") return ParseProc(state, tokens, current, address, line, depth);
  if (first.text == "def") return ParseDef(state, tokens);
  if (first.text.back() == ':') {
    if (tokens.count > 1) return kStatementTooManyTokens;
    return DefineLabel(state, TrimBlanks(first.text.substr(0, first.text.size() - 1)), *current, address);
  }
  return ParseInstruction(state, tokens, current, address, line, depth);
}

}  // namespace orbelc
