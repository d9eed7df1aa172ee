// The warnings about where control goes: into a procedure from the code
// above it, nowhere (code after jmp, exit or ret with no label before it),
// and out of a procedure with the data stack at different depths.
#include <algorithm>
#include <climits>
#include <string>
#include <functional>

#include "analysis_checks.h"

namespace orbelc::analysis {
namespace {

// The node each label command stands before, found by the label command:
// the pairs sorted by command, searched by halving (no hash nodes to
// allocate for the tens of thousands of labels of a large program).
class NodesOfLabels {
 public:
  explicit NodesOfLabels(const ProgramGraph &graph) : pairs_(graph.labels) {
    std::sort(pairs_.begin(), pairs_.end(), std::less<>());
  }
  // The node, or kNoNode when `command` is no label command of the graph.
  int32_t Find(const Command *command) const {
    const auto found = std::lower_bound(pairs_.begin(), pairs_.end(), command,
                                        [](const auto &pair, const Command *c) { return std::less<>()(pair.first, c); });
    return found != pairs_.end() && found->first == command ? found->second : kNoNode;
  }

 private:
  std::vector<std::pair<const Command *, int32_t>> pairs_;
};

// How a function leaves the data stack, as far as simple counting decides.
struct StackEffect {
  enum Kind { Undecided, Consistent, Inconsistent, Unknowable } kind = Undecided;
  int32_t depth = 0;                  // Consistent: values its rets leave beyond those at its entry
  int32_t firstRetLine = 0;           // Inconsistent: the ret the other is compared with
  int32_t otherRetLine = 0, otherDepth = 0, firstDepth = 0;
  const Node *otherRet = nullptr;
  int32_t waitsFor = -1;              // Undecided: the callee whose effect it needs
};

// Walks the function from `entry`, counting pushes and pops (a call adds the
// callee's effect). Undecided while a callee is; Unknowable when one node
// is reached at two depths (a loop that pushes) or a callee's effect is
// unknowable.
constexpr int32_t kUnseen = INT32_MIN;

// The lists of one walk, kept from one function to the next (a large
// program has tens of thousands).
struct WalkLists {
  std::vector<int32_t> work, seen;
};

// `depth` holds kUnseen for every node on entry, and again on return.
StackEffect EffectOf(const ProgramGraph &graph, int32_t entry, const std::vector<StackEffect> &effects,
                     const std::vector<int32_t> &functionOf, std::vector<int32_t> &depth, WalkLists &lists) {
  std::vector<int32_t> &work = lists.work, &seen = lists.seen;
  work.assign(1, entry);
  seen.assign(1, entry);
  struct Forget {  // puts the nodes seen back to kUnseen, however the walk ends
    std::vector<int32_t> &depth, &seen;
    ~Forget() {
      for (const int32_t node : seen) depth[size_t(node)] = kUnseen;
    }
  } forget{depth, seen};
  depth[size_t(entry)] = 0;
  StackEffect effect;
  const Node *firstRet = nullptr;
  auto reach = [&](int32_t node, int32_t at) {
    if (depth[size_t(node)] == kUnseen) {
      depth[size_t(node)] = at;
      work.push_back(node);
      seen.push_back(node);
      return true;
    }
    return depth[size_t(node)] == at;
  };
  while (!work.empty()) {
    const int32_t i = work.back();
    work.pop_back();
    const Node &node = graph.nodes[size_t(i)];
    int32_t after = depth[size_t(i)];
    const Opcode opcode = node.command->opcode;
    if (opcode == Opcode::Push) after += 1;
    if (opcode == Opcode::Pop) after -= node.command->count;
    if (node.flow == orbelisa::Flow::Call) {
      const int32_t callee = node.target == kNoNode ? -1 : functionOf[size_t(node.target)];
      if (callee < 0) return {StackEffect::Unknowable};
      const StackEffect &called = effects[size_t(callee)];
      if (called.kind == StackEffect::Undecided && callee != functionOf[size_t(entry)]) {
        StackEffect waiting;
        waiting.waitsFor = callee;
        return waiting;
      }
      if (called.kind != StackEffect::Consistent) return {StackEffect::Unknowable};
      after += called.depth;
    }
    if (node.flow == orbelisa::Flow::Return) {
      if (!firstRet) {
        firstRet = &node;
        effect.depth = after;
      } else if (after != effect.depth && !effect.otherRet) {
        effect.otherRet = &node;
        effect.otherDepth = after;
      }
      continue;
    }
    int32_t next[2];
    const int count = SuccessorsWithinFunction(graph, i, next);
    for (int k = 0; k < count; ++k)
      if (!reach(next[k], after)) return {StackEffect::Unknowable};
  }
  if (!firstRet) return {StackEffect::Unknowable};  // it never returns
  if (!effect.otherRet) {
    effect.kind = StackEffect::Consistent;
    return effect;
  }
  effect.kind = StackEffect::Inconsistent;
  // The later ret in the source is the one the warning points at.
  const Node *earlier = firstRet, *later = effect.otherRet;
  int32_t earlierDepth = effect.depth, laterDepth = effect.otherDepth;
  if (later->command->line < earlier->command->line) {
    std::swap(earlier, later);
    std::swap(earlierDepth, laterDepth);
  }
  effect.firstRetLine = earlier->command->line;
  effect.firstDepth = earlierDepth;
  effect.otherRet = later;
  effect.otherRetLine = later->command->line;
  effect.otherDepth = laterDepth;
  return effect;
}

std::string Signed(int32_t n) { return (n > 0 ? "+" : "") + std::to_string(n); }

}  // namespace

void WarnFallingIntoProcedures(const CheckInput &in, WarningSink &sink) {
  const NodesOfLabels nodeOf(in.graph);
  for (const LabelDefinition &definition : in.state.labelDefinitions) {
    if (definition.kind != LabelKind::Procedure) continue;
    const int32_t node = nodeOf.Find(definition.command);
    if (node == kNoNode || node == 0) continue;
    const Node &above = in.graph.nodes[size_t(node - 1)];
    if (!above.FallsThrough()) continue;
    sink.AddAt(WarningCode::FallIntoProc, definition.line, definition.columnBegin, definition.columnEnd,
               {"control falls into procedure ", definition.name, " from line ", std::to_string(above.command->line),
                " (a jmp over the procedure is missing?)"});
  }
}

void WarnUnreachableCode(const CheckInput &in, WarningSink &sink) {
  const std::vector<Node> &nodes = in.graph.nodes;
  for (size_t i = 1; i < nodes.size(); ++i) {
    if (nodes[i].labelled || nodes[i - 1].FallsThrough()) continue;
    // Only the first instruction of the stretch: the rest follows from it.
    if (i >= 2 && !nodes[i - 1].labelled && !nodes[i - 2].FallsThrough()) continue;
    const Node &before = nodes[i - 1];
    sink.Add(WarningCode::Unreachable, nodes[i].command->line, MnemonicText(nodes[i]),
             {"code after ", MnemonicOf(before.command->opcode), " (line ", std::to_string(before.command->line),
              ") that no label reaches"});
  }
}

void WarnStackDepths(const CheckInput &in, WarningSink &sink) {
  const ProgramGraph &graph = in.graph;
  const NodesOfLabels nodeOf(graph);
  // The functions: every procedure and every call target, by entry node.
  std::vector<int32_t> entries;
  std::vector<const LabelDefinition *> procedures;  // the procedure of each entry, if it is one
  std::vector<int32_t> functionOf(graph.nodes.size(), -1);
  auto addEntry = [&](int32_t node, const LabelDefinition *procedure) {
    if (node < 0 || size_t(node) >= graph.nodes.size()) return;
    if (functionOf[size_t(node)] >= 0) {
      if (procedure && !procedures[size_t(functionOf[size_t(node)])]) procedures[size_t(functionOf[size_t(node)])] = procedure;
      return;
    }
    functionOf[size_t(node)] = int32_t(entries.size());
    entries.push_back(node);
    procedures.push_back(procedure);
  };
  for (const LabelDefinition &definition : in.state.labelDefinitions)
    if (definition.kind == LabelKind::Procedure)
      if (const int32_t node = nodeOf.Find(definition.command); node != kNoNode) addEntry(node, &definition);
  for (const Node &node : graph.nodes)
    if (node.flow == orbelisa::Flow::Call) addEntry(node.target, nullptr);
  // Callees before callers: a function that needs an undecided callee's
  // effect waits for it and is walked again once it is decided (functions
  // that call each other stay undecided).
  std::vector<StackEffect> effects(entries.size());
  std::vector<int32_t> depth(graph.nodes.size(), kUnseen);
  std::vector<std::vector<int32_t>> waiting(entries.size());
  std::vector<int32_t> work(entries.size());
  for (size_t f = 0; f < entries.size(); ++f) work[f] = int32_t(entries.size() - 1 - f);
  WalkLists lists;
  while (!work.empty()) {
    const size_t f = size_t(work.back());
    work.pop_back();
    const StackEffect effect = EffectOf(graph, entries[f], effects, functionOf, depth, lists);
    if (effect.kind == StackEffect::Undecided) {
      waiting[size_t(effect.waitsFor)].push_back(int32_t(f));
      continue;
    }
    effects[f] = effect;
    work.insert(work.end(), waiting[f].begin(), waiting[f].end());
    waiting[f].clear();
  }
  for (size_t f = 0; f < entries.size(); ++f) {
    const StackEffect &effect = effects[f];
    if (effect.kind != StackEffect::Inconsistent || !procedures[f]) continue;
    sink.Add(WarningCode::StackDepth, effect.otherRetLine, MnemonicText(*effect.otherRet),
             {"procedure ", procedures[f]->name, " reaches this ret with the data stack at ", Signed(effect.otherDepth),
              " but its ret on line ", std::to_string(effect.firstRetLine), " at ", Signed(effect.firstDepth),
              " (values since its start)"});
  }
}

}  // namespace orbelc::analysis
