// The rewrite rules that ApplyRules dispatches by mnemonic. Each acts on the
// current command X and possibly its successor N in the list (a label
// command as N stops every rule that looks at N), and returns 1 when it
// changed the list.
#pragma once

#include "list_editing.h"

namespace orbelc {

// What a rule is handed: the list it works on and the command it stands on.
struct RuleContext {
  OptimizerContext &optimizer;
  CommandList::iterator current;
  bool currentDeleted = false;
  CommandList::iterator resume;  // where the walk goes on once current is gone

  Command &X() { return *current; }
  // X's successor (list end when X is last).
  CommandList::iterator Next() { return std::next(current); }
  bool HasNext() { return Next() != optimizer.list.end(); }
  // Deletes a command, keeping the walk's next stop right.
  void Delete(CommandList::iterator command);
};

using RewriteRule = int (*)(RuleContext &);

// Arithmetic rules.
int CombineAddSub(RuleContext &rule);
int CombineMulDiv(RuleContext &rule);
int FoldSameDestination(RuleContext &rule);
int FoldCommutedDestination(RuleContext &rule);
int FoldSameConversion(RuleContext &rule);
int OneOperandIdentity(RuleContext &rule);
int ZeroOperandIdentity(RuleContext &rule);
int ShiftForPowerOfTwo(RuleContext &rule);
int ReuseRepeatedResult(RuleContext &rule);
int DropRepeatedCommand(RuleContext &rule);

// Move and pair rules.
int MergeMoveIntoNext(RuleContext &rule);
int DropSwappedMove(RuleContext &rule);
int DropSelfMove(RuleContext &rule);
int PropagateConstant(RuleContext &rule);
int FoldConstantIntoNext(RuleContext &rule);
int CancelInversePair(RuleContext &rule);

// Shrinks a command by its last counted operand slot: count − 1, size − 4,
// the new form, and the gap closed behind it.
void ShrinkCommand(OptimizerContext &context, Command &command, uint8_t newForm);
// Grows a two-operand command to three operands.
void GrowCommand(OptimizerContext &context, Command &command, uint8_t newForm);

}  // namespace orbelc
