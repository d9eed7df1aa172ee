// BuildListing: registers header, source comments, labels and instructions.
#include "listing.h"

#include <charconv>

#include "float_text.h"

namespace orbelc {
namespace {

template <typename Integer>
void AppendDecimal(std::string &out, Integer value) {
  // A 64-bit number takes at most 20 characters with its sign, so the conversion cannot run out of
  // room. No terminator is written, hence the append up to `end`.
  char text[24];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  (void)error;
  out.append(text, end);
}

// Source line `line` with tabs as spaces and the spaces at both ends removed.
void AppendCommentText(std::string &out, const SourceLines &sourceLines, int32_t line) {
  // Line numbers count from 1. One outside the source adds nothing, which leaves the comment
  // empty.
  if (line < 1 || size_t(line) > sourceLines.size()) return;
  std::string_view text = sourceLines[size_t(line) - 1];
  auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  for (char c : text) out += c == '\t' ? ' ' : c;
}

void AppendOperand(std::string &out, const Operand &operand) {
  switch (operand.kind) {
    case kURegister: out += "u[r"; AppendDecimal(out, operand.value); out += ']'; break;
    case kIRegister: out += "i[r"; AppendDecimal(out, operand.value); out += ']'; break;
    case kFRegister: out += "f[r"; AppendDecimal(out, operand.value); out += ']'; break;
    case kLabel: out += "l[l_"; AppendDecimal(out, int32_t(operand.value)); out += ']'; break;
    case kUImmediate: AppendDecimal(out, operand.value); break;
    // The same 32 bits read as signed: 0xFFFFFFFF prints as -1.
    case kIImmediate: AppendDecimal(out, int32_t(operand.value)); break;
    case kFImmediate: AppendFloatLiteral(out, operand.value); break;
    default: AppendDecimal(out, operand.value); break;
  }
  out += ' ';
}

}  // namespace

std::string BuildListing(const CommandList &commands, const SourceLines &sourceLines, int32_t registerCount) {
  std::string out;
  // Only a size estimate. A negative register count is taken as 0, because converted to size_t it
  // would ask for a huge buffer.
  out.reserve(commands.size() * 40 + size_t(registerCount > 0 ? registerCount : 0) * 8 + 16);
  if (registerCount > 0) {
    out += "var {";
    for (int32_t r = 0; r < registerCount; ++r) {
      if (r) out += ',';
      out += "[r";
      AppendDecimal(out, r);
      out += ']';
    }
    out += "}\r";
  }
  int32_t lastLine = -1;
  for (const Command &command : commands) {
    if (command.IsLabel()) {
      out += "l_";
      AppendDecimal(out, command.address);
      out += ": ";
      if (command.line != lastLine) {
        out += " # ";
        AppendCommentText(out, sourceLines, command.line);
        lastLine = command.line;
      }
      out += '\r';
      continue;
    }
    if (command.line > lastLine) {
      out += "# ";
      AppendCommentText(out, sourceLines, command.line);
      out += '\r';
      lastLine = command.line;
    }
    out += MnemonicView(command.opcode);
    out += ' ';
    // A command without operands still gets its mnemonic here, although the stream encoder skips
    // it.
    for (unsigned i = 0; i < command.count && i < 3; ++i) AppendOperand(out, command.operands[i]);
    out += '\r';
  }
  return out;
}

}  // namespace orbelc
