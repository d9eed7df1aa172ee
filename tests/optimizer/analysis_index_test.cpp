/*
 * Checks what RebuildIndex derives from a command list: which commands write and read a register,
 * the order registers are visited in, jump targets, exit ends and the code size. Apart from the
 * bucket and empty-list tests, a test parses text with ParseCommands, rebuilds a fresh
 * AnalysisIndex and compares its fields. The expected CommandIds are positions in the parsed list,
 * where a label counts as a command of its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis_index.h"
#include "command_text.h"

namespace orbelc {
namespace {

using testing::ParseCommands;

struct Uses {
  std::vector<CommandId> writers, readers;
};

// A register without an entry gives two empty vectors, the same as an entry without uses, so tests
// that care about the entry itself check registerUses.size().
Uses UsesOf(const AnalysisIndex &index, uint32_t registerNumber) {
  for (const RegisterUse &use : index.registerUses)
    if (use.registerNumber == registerNumber) return {use.writers, use.readers};
  return {};
}

TEST(AnalysisIndex, KeysFallInTheBucketsOfTheirDecimalText) {
  // A one-digit key lands on its character code: '0' is 48, so 7 falls in bucket 55.
  for (uint32_t r = 0; r <= 9; ++r) EXPECT_EQ(RegisterKeyBucket(r), 48 + r);
  EXPECT_EQ(RegisterKeyBucket(10), 63u);
  EXPECT_EQ(RegisterKeyBucket(12), 65u);
  EXPECT_EQ(RegisterKeyBucket(20), 126u);
  EXPECT_EQ(RegisterKeyBucket(255), 114u);
}

TEST(AnalysisIndex, IterationVisitsBucketsInOrderAndALaterKeyFirstWithinABucket) {
  // 0 and 121 share bucket 48; 3 is in 51, 12 in 65.
  CommandList list = ParseCommands("set u[r12], 1\nset u[r0], 1\nset u[r3], 1\nset u[r121], 1");
  AnalysisIndex index;
  RebuildIndex(index, list);
  std::vector<uint32_t> order;
  // registerOrder holds slots of registerUses, not register numbers. Plain insertion order would
  // give 12, 0, 3, 121 here and fail.
  for (uint32_t slot : index.registerOrder) order.push_back(index.registerUses[slot].registerNumber);
  EXPECT_EQ(order, (std::vector<uint32_t>{121, 0, 3, 12}));
}

struct EntryCase {
  const char *command;
  uint32_t registerNumber;
  size_t writers, readers;
};

TEST(AnalysisIndex, RegisterEntriesFollowTheOperandRoles) {
  // A command is listed once per reading operand: the two-operand add reads r3 as destination and
  // as source, hence 2 readers. The three-operand sub only writes its destination, so r4 has the
  // one read from its last operand.
  const EntryCase cases[] = {
      {"add u[r3], u[r3]", 3, 1, 2},
      {"in i[r1], i[r2]", 1, 1, 0}, {"in i[r1], i[r2]", 2, 1, 0},
      {"out i[r1], i[r2]", 1, 0, 1}, {"out i[r1], i[r2]", 2, 0, 1},
      {"aget u[r1], u[r2], 5", 1, 0, 1}, {"aget u[r1], u[r2], 5", 2, 1, 0},
      {"aset u[r1], u[r2], u[r3]", 3, 0, 1},
      {"itf f[r6]", 6, 1, 1}, {"itf u[r6], u[r7]", 7, 0, 1},
      {"set u[r4], 5", 4, 1, 0}, {"add u[r4], 5", 4, 1, 1},
      {"sub u[r4], u[r5], u[r4]", 4, 1, 1}, {"pop f[r2]", 2, 1, 0},
      {"je u[r8], l[@0]", 8, 0, 1}, {"exit u[r9]", 9, 0, 1},
  };
  for (const EntryCase &c : cases) {
    CommandList list = ParseCommands(c.command);
    AnalysisIndex index;
    RebuildIndex(index, list);
    const Uses uses = UsesOf(index, c.registerNumber);
    EXPECT_EQ(uses.writers.size(), c.writers) << c.command << " r" << c.registerNumber;
    EXPECT_EQ(uses.readers.size(), c.readers) << c.command << " r" << c.registerNumber;
  }
}

TEST(AnalysisIndex, ThreeTypesOfOneRegisterShareAnEntry) {
  CommandList list = ParseCommands("set u[r4], 1\nset i[r4], 2\nout f[r4]");
  AnalysisIndex index;
  RebuildIndex(index, list);
  ASSERT_EQ(index.registerUses.size(), 1u);
  EXPECT_EQ(index.registerUses[0].writers, (std::vector<CommandId>{0, 1}));
  EXPECT_EQ(index.registerUses[0].readers, (std::vector<CommandId>{2}));
}

TEST(AnalysisIndex, ImmediatesAndLabelsAddNoRegisterButExitsAddAnEnd) {
  // push and exit take 8 bytes each and the label none, so exit ends at 16; ret counts as an exit
  // too and ends at 24.
  CommandList list = ParseCommands("push 5\nhere:\nexit 0\nret u[r1]");
  AnalysisIndex index;
  RebuildIndex(index, list);
  ASSERT_EQ(index.registerUses.size(), 1u);
  EXPECT_EQ(index.registerUses[0].registerNumber, 1u);
  EXPECT_EQ(index.exitEnds, (std::vector<int32_t>{16, 24}));
  EXPECT_EQ(index.codeSize, 24);
}

TEST(AnalysisIndex, JumpTargetsAreTheFirstCommandAtTheAddress) {
  CommandList list = ParseCommands(
      "jmp l[a]\n"        // 0
      "a:\n"              // label at 8
      "inc u[r0]\n"       // 8
      "je u[r0], l[@8]\n"  // 16
      "call l[@36]\n"     // 36 = end, no command there
      );
  AnalysisIndex index;
  RebuildIndex(index, list);
  ASSERT_EQ(index.jumpEdges.size(), 3u);
  EXPECT_EQ(index.jumpEdges[0].target, 1);  // the label command, not the inc
  EXPECT_EQ(index.jumpEdges[1].target, 1);
  EXPECT_EQ(index.jumpEdges[2].target, kNoCommand);
  EXPECT_EQ(FindCommandAt(index, 8), 1);
  EXPECT_EQ(FindCommandAt(index, 16), 3);
  // 12 lies inside the inc, which spans 8 to 16; only the address a command starts at finds it.
  EXPECT_EQ(FindCommandAt(index, 12), kNoCommand);
  EXPECT_EQ(FindCommandAt(index, 0), 0);
}

TEST(AnalysisIndex, AnEmptyListGivesAnEmptyIndex) {
  CommandList list;
  AnalysisIndex index;
  RebuildIndex(index, list);
  EXPECT_TRUE(index.registerUses.empty());
  EXPECT_TRUE(index.jumpEdges.empty());
  EXPECT_EQ(index.codeSize, 0);
  EXPECT_EQ(FindCommandAt(index, 0), kNoCommand);
}

}  // namespace
}  // namespace orbelc
