#include "program_graph.h"

#include <algorithm>

namespace orbelc::analysis {
namespace {

using orbelisa::Flow;
using orbelisa::Role;

// The register operands the instruction reads and writes. A use counts only
// where the operand's role is a register (ret ignores its operand, although
// its row lists it as read), and the destination of a three-operand
// arithmetic form (d = a op b) is written, not read.
void RecordUses(Node &node, const orbelisa::OperandRoles &roles) {
  const Command &command = *node.command;
  const uint8_t opcode = uint8_t(command.opcode);
  const orbelisa::Form form = orbelisa::FormOf(command.form);
  const orbelisa::InstructionRow &row = orbelisa::kInstructionRows[opcode];
  const bool threeOperandArithmetic = row.ShapeWith(form.count) == orbelisa::Shape::Binary && form.count == 3;
  for (const char *use = row.uses.WithRegisters(form.RegisterOperands()); use[0] && use[1]; use += 2) {
    const int operand = use[1] - '0';
    if (operand >= form.count || roles.roles[operand] != Role::Register) continue;
    if (use[0] == 'W') {
      node.writes[node.writeCount++] = uint8_t(operand);
    } else if (!(threeOperandArithmetic && operand == 0)) {
      bool listed = false;
      for (int i = 0; i < node.readCount; ++i) listed = listed || node.reads[i] == operand;
      if (!listed) node.reads[node.readCount++] = uint8_t(operand);
    }
  }
  node.keptWrites = row.uses.kept;
}

}  // namespace

ProgramGraph BuildGraph(const CommandList &commands) {
  ProgramGraph graph;
  std::vector<int32_t> addresses;  // of the nodes, ascending as the list's
  graph.nodes.reserve(commands.size());
  addresses.reserve(commands.size());
  // What a node takes from its opcode and form alone (uses, target operand,
  // flow), worked out once per pair the program uses: a program repeats a
  // few pairs many times, and the rows' use strings are read once for each.
  std::vector<Node> shapes;
  // (opcode, form) -> 1 + index in shapes; a few pairs of the ~40 x 22 there
  // are, so 16-bit entries, and only the instruction opcodes' rows: the
  // table is zero-filled for every load, however small the program.
  std::vector<uint16_t> shapeOf(kOpcodeCount << 8, 0);
  bool labelPending = false;
  int32_t end = 0;
  for (const Command &command : commands) {
    if (command.IsLabel()) {
      graph.labels.emplace_back(&command, int32_t(graph.nodes.size()));
      labelPending = true;
      continue;
    }
    if (!IsInstruction(command.opcode)) continue;
    uint16_t &shape = shapeOf[size_t(uint8_t(command.opcode)) << 8 | command.form];
    if (shape == 0) {
      Node &made = shapes.emplace_back();
      made.command = &command;
      const orbelisa::OperandRoles roles = orbelisa::RolesOf(uint8_t(command.opcode), command.form);
      RecordUses(made, roles);
      made.targetOperand = int8_t(roles.TargetIndex());
      made.flow = orbelisa::FlowOf(uint8_t(command.opcode));
      // A conditional jump's form that ends in no label goes on, as Next.
      if (made.flow == Flow::Branch && made.targetOperand < 0) made.flow = Flow::Next;
      shape = uint16_t(shapes.size());
    }
    Node &node = graph.nodes.emplace_back(shapes[shape - 1]);
    node.command = &command;
    node.labelled = labelPending;
    labelPending = false;
    addresses.push_back(command.address);
    end = command.address + command.size;
  }
  for (Node &node : graph.nodes) {
    if (node.targetOperand < 0) continue;
    const int32_t address = int32_t(node.command->operands[node.targetOperand].value);
    const auto found = std::lower_bound(addresses.begin(), addresses.end(), address);
    if (found != addresses.end() && *found == address) node.target = int32_t(found - addresses.begin());
    node.targetsEnd = address == end;
  }
  return graph;
}

int SuccessorsWithinFunction(const ProgramGraph &graph, int32_t i, int32_t (&out)[2]) {
  const Node &node = graph.nodes[size_t(i)];
  int count = 0;
  const int32_t next = i + 1 < int32_t(graph.nodes.size()) ? i + 1 : kNoNode;
  if ((node.flow == Flow::Jump || node.flow == Flow::Branch) && node.target != kNoNode) out[count++] = node.target;
  if (node.FallsThrough() && next != kNoNode) out[count++] = next;
  return count;
}

}  // namespace orbelc::analysis
