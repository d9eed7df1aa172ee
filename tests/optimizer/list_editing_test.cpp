/*
 * Checks how edits to a command list, made through the optimizer's context, carry over to
 * addresses and jump targets. Each test parses a list into an Edited, deletes or grows commands by
 * position, then calls SettleAddresses once and renders the list. The expected text goes through
 * the same parser, so a label's name counts only through its address.
 */
#include <gtest/gtest.h>

#include <iterator>

#include "command_text.h"
#include "list_editing.h"
#include "optimizer_fixture.h"
#include "rewrite_rules.h"

namespace orbelc {
namespace {

using testing::ParseCommands;
using testing::Rendered;
using testing::RenderCommands;

constexpr const char *kTwelveBytesAtForty =
    "jmp l[first]\n"    // 0
    "jmp l[second]\n"   // 8
    "jmp l[far]\n"      // 16
    "push u[r0]\n"      // 24
    "push u[r0]\n"      // 32
    "first:\n"          // 40
    "set u[r0], 2\n"    // 40, 12 bytes
    "second:\n"         // 52
    "out u[r0]\n"       // 52
    "far:\n"            // 60
    "out u[r0]\n";      // 60

// The context works on commands itself, not on a copy, so the list has to be filled before
// RebuildIndex reads it through the context.
struct Edited {
  CommandList commands;
  OptimizerContext context{commands, {}};
  explicit Edited(const char *text) {
    commands = ParseCommands(text);
    RebuildIndex(context.index, context.list);
  }
  // Labels count as positions too: in the list above the set is 6 and the first out is 8.
  CommandList::iterator At(int position) { return std::next(commands.begin(), position); }
};

TEST(ListEditing, DeletingACommandBetweenTwoLabelsMovesOnlyWhatLiesBehindIt) {
  Edited edited(kTwelveBytesAtForty);
  DeleteCommand(edited.context, edited.At(6));
  // The size is right even before the addresses settle: 68 bytes less the 12 of the set.
  EXPECT_EQ(edited.context.index.codeSize, 56);
  SettleAddresses(edited.context);
  EXPECT_EQ(RenderCommands(edited.commands),
            Rendered("jmp l[@40]\njmp l[@40]\njmp l[@48]\npush u[r0]\npush u[r0]\nfirst:\nsecond:\nout u[r0]\n"
                     "far:\nout u[r0]"));
}

TEST(ListEditing, GrowingACommandMovesLaterAddressesAndTargetsUp) {
  Edited edited(kTwelveBytesAtForty);
  Command &set = *edited.At(6);
  // The 2 moves to the third slot first, or the register would overwrite it. Three operands make 4
  // + 4 × 3 = 16 bytes, so what follows moves up by 4.
  set.operands[2] = set.operands[1];
  set.operands[1] = {kURegister, 1};
  GrowCommand(edited.context, set, 131);
  SettleAddresses(edited.context);
  EXPECT_EQ(RenderCommands(edited.commands),
            Rendered("jmp l[@40]\njmp l[@56]\njmp l[@64]\npush u[r0]\npush u[r0]\nfirst:\nset u[r0], u[r1], 2\n"
                     "second:\nout u[r0]\nfar:\nout u[r0]"));
}

TEST(ListEditing, ManyChangesInOnePassSettleAsIfEachGapClosedAtOnce) {
  // Deleting the first out, shrinking nothing else, and deleting a label
  // that a jump names: the jump follows the position of the label.
  Edited edited(kTwelveBytesAtForty);
  // From back to front, so that no deletion shifts a position used after it.
  DeleteCommand(edited.context, edited.At(8));  // out at 52
  DeleteCommand(edited.context, edited.At(7));  // label second
  DeleteCommand(edited.context, edited.At(3));  // push at 24
  SettleAddresses(edited.context);
  EXPECT_EQ(RenderCommands(edited.commands),
            Rendered("jmp l[@32]\njmp l[@44]\njmp l[@44]\npush u[r0]\nfirst:\nset u[r0], 2\nfar:\nout u[r0]"));
}

TEST(ListEditing, TargetsAtAndBeyondTheEndFollowTheEnd) {
  Edited edited("jmp l[@24]\njmp l[@32]\ninc u[r0]\n");  // 24 is the end; 32 lies beyond it
  // The end falls to 16, and the second target keeps its distance of 8 beyond it.
  DeleteCommand(edited.context, edited.At(2));
  SettleAddresses(edited.context);
  EXPECT_EQ(RenderCommands(edited.commands), Rendered("jmp l[@16]\njmp l[@24]"));
}

}  // namespace
}  // namespace orbelc
