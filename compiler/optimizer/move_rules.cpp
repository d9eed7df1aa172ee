// Move and pair rewrite rules: moves that do nothing, immediates propagated
// from a set into the next command, moves merged into three-operand
// arithmetic, and operations that the next command undoes.
#include <algorithm>
#include <iterator>
#include <vector>

#include "command_shapes.h"
#include "rewrite_rules.h"
#include "rule_table.h"

namespace orbelc {

namespace {

bool IsSetOfRegister(const Command &command) {
  return command.count == 2 && IsRegisterKind(command.operands[1].kind);
}
bool IsSetOfImmediate(const Command &command) {
  return command.count == 2 && IsImmediateKind(command.operands[1].kind);
}

// The commands CancelInversePair looks at: one register operand.
bool IsOneRegisterCommand(const Command &command) {
  return command.count == 1 && IsRegisterKind(command.operands[0].kind);
}
// The rule table calls CancelInversePair for the command's opcode.
bool HasCancelInversePair(const Command &command) { return IsRuleFor(CancelInversePair, command.opcode); }

// X and its successor N undo each other. Only push/pop and integer inc/dec
// of one form are inverse pairs: float increments round, and itf/fti lose
// what the other type cannot hold.
bool Cancels(const Command &x, const Command &n) {
  if (n.operands[0].value != x.operands[0].value) return false;
  const Opcode op = x.opcode, next = n.opcode;
  if (op == Opcode::Push) return next == Opcode::Pop;
  if ((op == Opcode::Inc && next == Opcode::Dec) || (op == Opcode::Dec && next == Opcode::Inc))
    return n.form == x.form && x.operands[0].kind != kFRegister;
  return false;
}

bool IsCommutative(Opcode op) {
  switch (op) {
    case Opcode::Add: case Opcode::Mul: case Opcode::And: case Opcode::Or: case Opcode::Xor: case Opcode::Band:
    case Opcode::Bor: case Opcode::Bxor: return true;
    default: return false;
  }
}

}  // namespace

// set a, b followed by op a, c: op a, b, c. Not for the f forms that do
// nothing: there a keeps b after the pair, but the merged command would
// leave a as it was.
int MergeMoveIntoNext(RuleContext &rule) {
  Command &x = rule.X();
  if (!IsSetOfRegister(x) || !rule.HasNext()) return 0;
  const auto n = rule.Next();
  if (!IsBinaryArithmetic(n->opcode)) return 0;
  if (n->operands[0].value != x.operands[0].value || n->operands[1].value == x.operands[0].value) return 0;
  if (n->form != x.form || IsFloatNoEffect(*n)) return 0;
  const uint32_t source = x.operands[1].value;
  rule.Delete(rule.current);
  n->operands[2] = n->operands[1];
  n->operands[1].value = source;
  GrowCommand(rule.optimizer, *n, AddRegisterOperandForm(n->form));
  return 1;
}

// set a, b followed by set b, a: the second goes.
int DropSwappedMove(RuleContext &rule) {
  Command &x = rule.X();
  if (!IsSetOfRegister(x) || !rule.HasNext()) return 0;
  const auto n = rule.Next();
  if (n->opcode != Opcode::Set || n->form != x.form || n->operands[0].value != x.operands[1].value ||
      n->operands[1].value != x.operands[0].value)
    return 0;
  rule.Delete(n);
  return 1;
}

// set a, a goes.
int DropSelfMove(RuleContext &rule) {
  Command &x = rule.X();
  if (!IsSetOfRegister(x) || x.operands[0].value != x.operands[1].value) return 0;
  rule.Delete(rule.current);
  return 1;
}

// set r, imm followed by op x, r: op x, imm (the set stays).
int PropagateConstant(RuleContext &rule) {
  Command &x = rule.X();
  if (!IsSetOfImmediate(x) || !rule.HasNext()) return 0;
  Command &n = *rule.Next();
  if (n.count != 2) return 0;
  const Opcode op = n.opcode;
  if (!IsBinaryArithmetic(op) && op != Opcode::Set && op != Opcode::Not) return 0;
  if (n.operands[1].kind != x.operands[0].kind || n.operands[1].value != x.operands[0].value) return 0;
  n.form = x.form;
  n.operands[1] = x.operands[1];
  return 1;
}

// set r, imm followed by a commutative op r, s: op r, s, imm. Not for the
// f forms that do nothing (there r keeps imm).
int FoldConstantIntoNext(RuleContext &rule) {
  Command &x = rule.X();
  if (!IsSetOfImmediate(x) || !rule.HasNext()) return 0;
  const auto n = rule.Next();
  if (n->count != 2 || !IsCommutative(n->opcode)) return 0;
  if (n->operands[0].kind != x.operands[0].kind || n->operands[0].value != x.operands[0].value) return 0;
  if (!IsRegisterKind(n->operands[1].kind) || n->operands[1].value == x.operands[0].value) return 0;
  if (IsFloatNoEffect(*n)) return 0;
  n->operands[2] = x.operands[1];
  GrowCommand(rule.optimizer, *n, AddImmediateOperandForm(n->form));
  rule.Delete(rule.current);
  return 1;
}

// An operation that the next command undoes goes together with it.
int CancelInversePair(RuleContext &rule) {
  Command &x = rule.X();
  if (!IsOneRegisterCommand(x)) return 0;
  if (!rule.HasNext()) {
    // Nothing after the last command can see its result. The commands just
    // before it that this rule would delete once each of them is last go
    // with it: a trailing run then costs one pass, not one per command.
    const CommandList::iterator begin = rule.optimizer.list.begin();
    CommandList::iterator first = rule.current;
    while (first != begin && IsOneRegisterCommand(*std::prev(first)) && HasCancelInversePair(*std::prev(first)))
      --first;
    while (first != rule.current) rule.Delete(first++);
    rule.Delete(rule.current);
    return 1;
  }
  const auto n = rule.Next();
  if (!Cancels(x, *n)) return 0;
  // The pair's neighbours may cancel in turn (inc, inc, dec, dec): the whole
  // nest goes now, as it would one pair per round.
  CommandList &list = rule.optimizer.list;
  CommandList::iterator first = rule.current, last = n;
  while (first != list.begin() && std::next(last) != list.end() && IsOneRegisterCommand(*std::prev(first)) &&
         Cancels(*std::prev(first), *std::next(last))) {
    --first;
    ++last;
  }
  const CommandList::iterator end = std::next(last);
  while (first != rule.current) rule.Delete(first++);
  while (first != end) rule.Delete(first++);
  return 1;
}

}  // namespace orbelc
