// The line pass: line ends, one ParseStatement per line, validation against
// the dictionary, byte addresses, the error record and label resolution.
#include "line_pass.h"

#include <algorithm>

#include "diagnosis.h"
#include "load_state.h"
#include "labels.h"
#include "operands.h"
#include "statement_parser.h"
#include "tokenizer.h"

namespace orbelc {
namespace {

// Replaces every `from` by the one character `to`, in place.
void ReplaceAllInPlace(std::string &text, std::string_view from, char to) {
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

// The line holds only blanks, up to its end or to a "#".
bool IsBlankOrComment(std::string_view line) {
  for (char c : line) {
    if (c == '#') return true;
    if (!IsBlank(c)) return false;
  }
  return true;
}

// The catalogue's messages that name an operand ("parameter K").
bool NamesOperand(ErrorCode code) {
  return code == ErrorCode::Syntax || code == ErrorCode::NumericFormat || code == ErrorCode::VariableName ||
         code == ErrorCode::UnknownVariable;
}

// The largest port siop can reach: ports are numbered 0 to 254.
constexpr uint32_t kLastPort = 254;

// An instruction of the source line, checked against the dictionary: false
// with the line's error filled when it is not valid.
bool AcceptInstruction(LineContext &context, Command &command) {
  const Validity validity = ValidateCommand(command);
  if (validity == Validity::Valid) return true;
  ErrorRecord &error = context.error;
  error.code = validity == Validity::UnknownMnemonic ? ErrorCode::UnknownCommand : ErrorCode::InvalidCombination;
  error.name = command.mnemonic;
  // The mnemonic, or the operands the mnemonic does not take.
  uint32_t begin = context.mnemonicBegin, end = begin + uint32_t(command.mnemonic.size());
  if (validity == Validity::FormNotAllowed && command.count > 0) {
    begin = context.operandBegin[0];
    end = context.operandEnd[command.count - 1];
  }
  error.columnBegin = int32_t(begin) + 1;
  error.columnEnd = int32_t(end) + 1;
  DiagnoseRejectedInstruction(context, command, validity);
  return false;
}

void WarnAboutPort(LineContext &context, const Command &command) {
  if (command.opcode != Opcode::Siop || command.count != 1 || command.operands[0].kind != kUImmediate) return;
  const uint32_t port = command.operands[0].value;
  if (port <= kLastPort) return;
  context.userBegin = context.operandBegin[0];
  context.userEnd = context.operandEnd[0];
  Warn(context, WarningCode::PortRange, "siop to port " + std::to_string(port) + ", outside 0..254", {});
}

}  // namespace

std::string NormalizeLineEnds(std::string_view text) {
  std::string normalized(text);
  if (normalized.find('\r') == std::string::npos) return normalized;
  ReplaceAllInPlace(normalized, "\n\r", '\n');
  ReplaceAllInPlace(normalized, "\r\n", '\n');
  std::replace(normalized.begin(), normalized.end(), '\r', '\n');
  return normalized;
}

int LoadSourceText(LoadState &state, std::string_view text) {
  std::string normalized;
  if (text.find('\r') != std::string_view::npos) {
    normalized = NormalizeLineEnds(text);
    text = normalized;
  }
  state.sourceLines.Assign(text);
  // About one line in eight defines a label in typical programs; growing the
  // map step by step would rehash it a dozen times on a long source.
  state.labelMap.reserve(state.labelMap.size() + state.sourceLines.size() / 8);
  // Most lines name two or three variables. Reserving that many notes up
  // front costs only address space until they are written, where growing by
  // doubling would copy them all a dozen times.
  state.nameUses.reserve(state.nameUses.size() + 3 * state.sourceLines.size());

  ErrorRecord error;
  LineContext context{.state = state, .error = error};
  bool ok = true;
  for (size_t i = 0; i < state.sourceLines.size(); ++i) {
    const std::string_view lineText = state.sourceLines[i];
    context.line += 1;
    if (IsBlankOrComment(lineText)) continue;  // what ParseStatement answers with NoCommand
    context.userLine = lineText;
    const CommandList::iterator own = NewCommand(state, state.commands.end());
    own->line = context.line;
    const StatementResult result = ParseStatement(context, lineText, own);
    if (result == StatementResult::Instruction) {
      if (!AcceptInstruction(context, *own)) {
        ok = false;
        break;
      }
      WarnAboutPort(context, *own);
      own->address = context.address;
      context.address = int32_t(uint32_t(context.address) + own->size);
    } else if (result == StatementResult::Label) {
      own->address = context.address;
    } else if (result == StatementResult::NoCommand) {
      DropCommand(state, own);
    } else {
      ok = false;
      break;
    }
  }

  if (!ok) {
    error.line = context.line;
    if (!NamesOperand(error.code)) error.operand = -1;
    ReportError(state, error);
  }
  if (ok && !ResolveLabels(state, error)) {
    ok = false;
    ReportError(state, error);
  }
  if (!ok) state.commands.clear();
  state.labelFixups.clear();
  state.spareCommands.clear();  // the nodes this program did not need
  return ok ? 1 : 0;
}

}  // namespace orbelc
