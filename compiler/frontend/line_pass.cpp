// The line pass: line ends, one ParseStatement per line, validation against
// the dictionary, byte addresses, error messages and label resolution.
#include "line_pass.h"

#include <algorithm>

#include "compiler_state.h"
#include "labels.h"
#include "statement_parser.h"
#include "tokenizer.h"

namespace orbelc {
namespace {

void ReplaceAll(std::string &text, std::string_view from, char to) {
  size_t out = 0;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, from.size(), from) == 0) {
      text[out++] = to;
      i += from.size();
    } else {
      text[out++] = text[i++];
    }
  }
  text.resize(out);
}

// The message of a failing StatementResult on line `line`, whose current
// Command holds `count` operands.
std::string StatementMessage(int result, int32_t line, unsigned count) {
  const std::string n = std::to_string(line), k = std::to_string(count);
  switch (result) {
    case kStatementTooManyTokens: return "Garbage at end of line: line " + n;
    case kStatementBadNumber: return "Invalid numeric format: line " + n + " parameter " + k;
    case kStatementBadName: return "Invalid variable name: line " + n + " parameter " + k;
    case kStatementUnknownVariable: return "Unknown variable: line " + n + " parameter " + k;
    case kStatementLabelTwice: return "Label already declared: line " + n;
    case kStatementBadTypeCombination: return "Invalid type combination: line " + n;
    default: return "Syntax error: line " + n + " parameter " + k;
  }
}

// The line holds only blanks, up to its end or to a "#".
bool IsBlankOrComment(std::string_view line) {
  for (char c : line) {
    if (c == '#') return true;
    if (!IsBlank(c)) return false;
  }
  return true;
}

}  // namespace

std::string NormalizeLineEnds(std::string_view text) {
  std::string normalized(text);
  if (normalized.find('\r') == std::string::npos) return normalized;
  ReplaceAll(normalized, "\n\r", '\n');
  ReplaceAll(normalized, "\r\n", '\n');
  std::replace(normalized.begin(), normalized.end(), '\r', '\n');
  return normalized;
}

int LoadSourceText(CompilerState &state, std::string_view text) {
  std::string normalized;
  if (text.find('\r') != std::string_view::npos) {
    normalized = NormalizeLineEnds(text);
    text = normalized;
  }
  state.sourceLines.Assign(text);

  int32_t address = 0, line = 0;
  std::string failure;
  for (size_t i = 0; i < state.sourceLines.size(); ++i) {
    const std::string_view lineText = state.sourceLines[i];
    line += 1;
    if (IsBlankOrComment(lineText)) continue;  // what ParseStatement answers with code 1
    state.commands.emplace_back();
    CommandList::iterator own = std::prev(state.commands.end());
    own->line = line;
    CommandList::iterator current = own;
    const int result = ParseStatement(state, lineText, current, address, line);
    if (result == kStatementInstruction) {
      const InstructionInfo *info = FindInstruction(own->mnemonic);
      if (!info) {
        failure = "Unknown command: " + own->mnemonic + ", line " + std::to_string(line);
        break;
      }
      if (!info->allowed[own->form]) {
        failure = "Invalid parameter combination for this command: " + own->mnemonic + ", line " + std::to_string(line);
        break;
      }
      own->opcode = Opcode(info->opcode);
      own->address = address;
      address = int32_t(uint32_t(address) + own->size);
    } else if (result == kStatementLabel) {
      own->address = address;
    } else if (result == kStatementNoCommand || result == kStatementConstantTwice) {
      // A repeated "def" keeps the first value and leaves nothing behind.
      state.commands.erase(own);
    } else {
      failure = StatementMessage(result, line, current->count);
      break;
    }
  }

  bool ok = failure.empty();
  if (!ok) state.lastError = std::move(failure);
  if (ok) ok = ResolveLabels(state);
  if (!ok) state.commands.clear();
  state.labelFixups.clear();
  return ok ? 1 : 0;
}

}  // namespace orbelc
