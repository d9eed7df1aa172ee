// The loaded program as the warnings' analysis sees it: its instructions in
// order, where control goes after each (from the instruction rows' flow
// column and jump target), and which registers each reads and writes (from
// the rows' register uses and operand roles). Labels are no nodes: each
// instruction knows whether a label stands before it.
#pragma once

#include <cstdint>
#include <vector>

#include "command.h"

namespace orbelc::analysis {

inline constexpr int32_t kNoNode = -1;

struct Node {
  const Command *command = nullptr;
  orbelisa::Flow flow = orbelisa::Flow::Next;
  int8_t targetOperand = -1;      // the operand it jumps or calls to, if any
  int32_t target = kNoNode;       // the jump or call target, when it has one inside the program
  bool targetsEnd = false;        // its target is the end of the program
  bool labelled = false;          // a label command stands right before it
  uint8_t reads[3] = {}, writes[3] = {};  // register operand indices
  uint8_t readCount = 0, writeCount = 0;
  bool keptWrites = false;        // its writes also move a port or the stack (pop, in)

  // Whether control can go on to the next instruction.
  bool FallsThrough() const {
    return flow == orbelisa::Flow::Next || flow == orbelisa::Flow::Branch || flow == orbelisa::Flow::Call;
  }
  uint32_t ReadRegister(int i) const { return command->operands[reads[i]].value; }
  uint32_t WrittenRegister(int i) const { return command->operands[writes[i]].value; }
};

struct ProgramGraph {
  std::vector<Node> nodes;  // the instructions, in program order
  // For each command of the list that is a label: the node it stands before
  // (nodes.size() at the end), in the order of the labels.
  std::vector<std::pair<const Command *, int32_t>> labels;
};

ProgramGraph BuildGraph(const CommandList &commands);

// The successors of node i inside the function it belongs to: a call goes
// on at the next instruction (the callee is a function of its own).
int SuccessorsWithinFunction(const ProgramGraph &graph, int32_t i, int32_t (&out)[2]);

}  // namespace orbelc::analysis
