// The warnings about single statements and names: a brace statement whose
// value goes nowhere, and a label no jump or call names.
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "analysis_checks.h"
#include "lower_name.h"

namespace orbelc::analysis {
namespace {

// Whether the instruction of a brace statement (nodes first..last) leaves
// nothing behind: it writes only the expression compiler's temporaries (or
// nothing), sets the compare value, or jumps within the statement (or to
// its end).
bool LeavesNothing(const Node &node, const std::vector<std::string> &names, size_t first, size_t last) {
  const orbelisa::InstructionRow &row = FactsOf(node.command->opcode);
  for (int i = 0; i < node.writeCount; ++i) {
    const uint32_t r = node.WrittenRegister(i);
    if (r >= names.size() || !names[r].empty()) return false;
  }
  if (node.flow == orbelisa::Flow::Branch || node.flow == orbelisa::Flow::Jump)
    return node.target != kNoNode && size_t(node.target) >= first && size_t(node.target) <= last + 1;
  if (node.flow != orbelisa::Flow::Next || row.callsHost) return false;
  return row.uses.pure || node.command->opcode == Opcode::Cmp;
}

}  // namespace

void WarnNoEffectStatements(const CheckInput &in, WarningSink &sink) {
  const std::vector<Node> &nodes = in.graph.nodes;
  std::vector<int32_t> nodeLines(nodes.size() + 1, 0);
  for (size_t i = 0; i < nodes.size(); ++i) nodeLines[i] = nodes[i].command->line;
  // Lines in order, each with its first node.
  size_t i = 0;
  for (int32_t line = 1; size_t(line) <= in.state.sourceLines.size(); ++line) {
    const std::string_view text = sink.Line(line);
    const size_t open = text.find_first_not_of(" \t");
    const bool brace = open != std::string_view::npos && text[open] == '{';
    while (i < nodes.size() && nodeLines[i] < line) ++i;
    if (!brace) continue;
    size_t last = i;
    while (last < nodes.size() && nodeLines[last] == line) ++last;
    bool nothing = true;
    for (size_t k = i; k < last && nothing; ++k) nothing = LeavesNothing(nodes[k], in.names, i, last - 1);
    if (!nothing) continue;
    const size_t close = text.rfind('}');
    const size_t end = close == std::string_view::npos || close < open ? text.size() : close + 1;
    const bool comparison = text.substr(open, end - open).find("==") != std::string_view::npos;
    sink.AddAt(WarningCode::NoEffect, line, int32_t(open) + 1, int32_t(end) + 1,
               {"statement has no effect: its value is computed and dropped",
                comparison ? " (an assignment is written with one =)" : ""});
  }
}

// A label is used when the user's text names it in an operand.
void WarnUnusedLabels(const CheckInput &in, WarningSink &sink) {
  std::unordered_set<std::string_view> used;
  used.reserve(in.state.labelReferences.size());
  for (const LabelReference &reference : in.state.labelReferences) used.insert(reference.name);
  for (const LabelDefinition &definition : in.state.labelDefinitions) {
    if (definition.kind != LabelKind::Plain) continue;
    const LowerName name(definition.name);
    if (used.count(name.view())) continue;
    sink.AddAt(WarningCode::UnusedLabel, definition.line, definition.columnBegin, definition.columnEnd,
               {"label ", definition.name, " is never used"});
  }
}

}  // namespace orbelc::analysis
