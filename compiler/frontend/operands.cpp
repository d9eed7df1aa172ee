// ParseOperand, LookupVariable and DeclareVariables.
#include "operands.h"

#include "compiler_state.h"
#include "labels.h"
#include "literals.h"
#include "lower_name.h"

namespace orbelc {
namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

char LowerCase(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// operand: letter "[" name "]" (register or label reference)
int ParseReference(CompilerState &state, Operand &operand, std::string_view text, size_t open, size_t close,
                   uint8_t previousKind, int32_t line) {
  char letter = LowerCase(text[0]);
  if (text[0] == '[') {
    letter = previousKind == kIRegister ? 'i' : previousKind == kFRegister ? 'f' : 'u';
  }
  const std::string_view rawName = close > open ? text.substr(open + 1, close - open - 1) : std::string_view();
  const LowerName name(rawName);
  switch (letter) {
    case 'u':
    case 'i':
    case 'f': {
      operand.kind = letter == 'u' ? kURegister : letter == 'i' ? kIRegister : kFRegister;
      int32_t registerNumber = 0;
      const int result = LookupVariable(state, name.view(), registerNumber);
      operand.value = uint32_t(registerNumber);
      return result;
    }
    case 'l': {
      operand.kind = kLabel;
      LabelNameBuffer buffer;
      const std::string_view labelName = ReferencedLabelName(state, name.view(), buffer);
      int32_t address = -1;
      if (const int result = LookupLabel(state, labelName, address)) return result;
      operand.value = uint32_t(address);
      if (address == -1) state.labelFixups.push_back(LabelFixup{std::string(labelName), line, &operand});
      return 0;
    }
    default:
      return kStatementSyntaxError;
  }
}

}  // namespace

// operand: reference | constant | number
int ParseOperand(CompilerState &state, Operand &operand, std::string_view text, uint8_t previousKind, int32_t line) {
  operand = Operand{};
  size_t open = std::string_view::npos, close = std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[' && open == std::string_view::npos) open = i;
    if (text[i] == ']' && close == std::string_view::npos) close = i;
  }
  const bool hasOpen = open != std::string_view::npos, hasClose = close != std::string_view::npos;
  if (hasOpen && hasClose) return ParseReference(state, operand, text, open, close, previousKind, line);
  if (hasOpen || hasClose) return kStatementSyntaxError;

  // Constant names are identifiers, so a text that starts like a number
  // needs no lookup.
  const char first = text.empty() ? '\0' : text[0];
  const bool mayBeName = first == '_' || (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
  if (mayBeName && !state.constantMap.empty()) {
    if (auto constant = state.constantMap.find(text); constant != state.constantMap.end()) text = constant->second;
  }
  const bool signedContext = previousKind == kIRegister || previousKind == kFRegister ||
                             previousKind == kIImmediate || previousKind == kFImmediate;
  const bool floatContext = previousKind == kFRegister || previousKind == kFImmediate;
  const uint8_t kind = ClassifyLiteral(text, signedContext, floatContext);
  if (kind == 0) return kStatementBadNumber;
  operand.kind = kind;
  operand.value = kind == kFImmediate ? FloatLiteralBits(text) : IntegerLiteralValue(text);
  return 0;
}

int LookupVariable(const CompilerState &state, std::string_view name, int32_t &registerNumber) {
  // Every declared name is an identifier, so a name that is found needs no
  // further check.
  auto entry = state.variableMap.find(name);
  if (entry == state.variableMap.end()) return IsIdentifier(name) ? kStatementUnknownVariable : kStatementBadName;
  registerNumber = entry->second;
  return 0;
}

// list: entry { "," entry }, entry: "[" name "]"
int DeclareVariables(CompilerState &state, std::string_view listText) {
  while (true) {
    const size_t comma = listText.find(',');
    const std::string_view entry = TrimBlanks(listText.substr(0, comma));
    if (entry.empty()) return kStatementNoCommand;
    if (entry.front() != '[' || entry.find(']') != entry.size() - 1) return kStatementBadName;
    const std::string_view name = entry.substr(1, entry.size() - 2);
    if (!IsIdentifier(name)) return kStatementBadName;
    if (state.variableMap.try_emplace(std::string(name), state.variableCount).second) state.variableCount += 1;
    if (comma == std::string_view::npos) return kStatementNoCommand;
    listText.remove_prefix(comma + 1);
  }
}

}  // namespace orbelc
