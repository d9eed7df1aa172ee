// RemoveDeadStores with its renumbering, and RemoveOverwrittenStores.
#include "optimizer_fixture.h"

namespace orbelc::testing {
namespace {

TEST(DeadStores, WritesOfAnUnreadRegisterGoButPopAndInStay) {
  const StageResult result = RunStage(Stage::kDeadStores, "set u[r1], 5\nset u[r1], 6\npop u[r1]\nin u[r2]\nout u[r0]");
  EXPECT_TRUE(result.changed);
  // Uses as the index held them: r1 3, r0 1, r2 1 ("0" comes before "2").
  EXPECT_EQ(result.lines, Rendered("pop u[r0]\nin u[r2]\nout u[r1]"));
  EXPECT_EQ(result.variableCount, 3);
}

TEST(DeadStores, RenumberingOrdersByUseCountThenByMapOrder) {
  // r7 is used 5 times, r3 and r12 twice; "3" lies in bucket 51, "12" in 65.
  const StageResult result = RunStage(Stage::kDeadStores,
                                      "set u[r12], 2\nout u[r12]\nset u[r3], 1\nout u[r3]\n"
                                      "set u[r7], 1\nadd u[r7], 2\nout u[r7]\nout u[r7]");
  EXPECT_FALSE(result.changed);
  EXPECT_EQ(result.lines, Rendered("set u[r2], 2\nout u[r2]\nset u[r1], 1\nout u[r1]\n"
                                   "set u[r0], 1\nadd u[r0], 2\nout u[r0]\nout u[r0]"));
  EXPECT_EQ(result.variableCount, 3);
}

TEST(DeadStores, NoRegistersGiveACountOfZero) {
  EXPECT_EQ(RunStage(Stage::kDeadStores, "exit 0").variableCount, 0);
  EXPECT_EQ(RunStage(Stage::kDeadStores, "").variableCount, 0);
}

// A register whose every reader only writes it again carries no value
// anywhere: it loses all its writes. So does one whose readers are all
// deleted in the same pass, through a whole chain of them.
class DeadStoreChains : public ::testing::TestWithParam<RewriteCase> {};
TEST_P(DeadStoreChains, GoInOnePass) { ExpectRewrite(Stage::kDeadStores, GetParam()); }

const RewriteCase kDeadChainCases[] = {
    {"own_updates_only", "set u[r0], 2\ninc u[r0]\nadd u[r0], u[r0], u[r0]\nsub u[r0], 3\ndec u[r0]\nout u[r1]",
     "out u[r1]"},
    {"float_updates_and_commands_that_do_nothing",
     "set f[r0], 1.5\nitf f[r0]\nfti f[r0], f[r0]\nnot f[r0], f[r0]\nbnot f[r0], f[r0]\nband f[r0], f[r0]\nout u[r1]",
     "out u[r1]"},
    {"copies_into_an_unread_register", "in u[r2]\nset u[r0], u[r2]\nset u[r1], u[r0]\nmul u[r1], u[r0], u[r1]\nout u[r2]",
     "in u[r2]\nout u[r2]"},
    {"pop_and_in_stay", "pop u[r0]\nin u[r0]\ninc u[r0]\nset u[r1], u[r0]\nout u[r2]", "pop u[r0]\nin u[r0]\nout u[r2]"},
    {"array_read_into_an_unread_register", "set u[r1], 3\ninc u[r1]\naget u[r2], u[r0], u[r1]\nafree u[r2]",
     "afree u[r1]"},
};
INSTANTIATE_TEST_SUITE_P(Cases, DeadStoreChains, ::testing::ValuesIn(kDeadChainCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A read that does more than write its own register keeps the register: the
// increment stays before each of these readers.
class DeadStoreReaders : public ::testing::TestWithParam<const char *> {};
TEST_P(DeadStoreReaders, WithAnEffectKeepTheRegister) {
  const std::string before = std::string("set u[r0], 2\ninc u[r0]\n") + GetParam();
  const StageResult result = RunStage(Stage::kDeadStores, before);
  EXPECT_FALSE(result.changed) << GetParam();
  EXPECT_EQ(result.lines, Rendered(before));
}
INSTANTIATE_TEST_SUITE_P(Cases, DeadStoreReaders,
                         ::testing::Values("out u[r0]", "push u[r0]", "cmp u[r0]", "x:\njne u[r0], l[x]", "exit u[r0]",
                                           "ret u[r0]", "siop u[r0]", "afree u[r0]", "aset u[r1], u[r0], u[r0]",
                                           "aget u[r1], u[r0], u[r0]", "anew u[r0], u[r0]",
                                           "set u[r1], u[r0]\nout u[r1]"));

TEST(DeadStoreChains, RenumberingCountsTheUsesOfDeletedWrites) {
  // Uses as the index held them: r1 2, r2 2, r0 1, r3 1.
  const StageResult result = RunStage(Stage::kDeadStores, "set u[r1], 1\nset u[r2], u[r1]\nset u[r3], u[r2]\nout u[r0]");
  EXPECT_TRUE(result.changed);
  EXPECT_EQ(result.lines, Rendered("out u[r2]"));
  EXPECT_EQ(result.variableCount, 4);
}

class OverwrittenStores : public ::testing::TestWithParam<RewriteCase> {};
TEST_P(OverwrittenStores, RemoveAsExpected) { ExpectRewrite(Stage::kOverwrittenStores, GetParam()); }

const RewriteCase kOverwrittenCases[] = {
    {"overwritten_before_read", "set u[r1], 1\nset u[r1], 2\nout u[r1]", "set u[r1], 2\nout u[r1]"},
    {"ret_between", "set u[r1], 1\nret u[r0]\nset u[r1], 2\nout u[r1]", "set u[r1], 1\nret u[r0]\nset u[r1], 2\nout u[r1]"},
    {"exit_between", "set u[r1], 1\nexit 0\nset u[r1], 2\nout u[r1]", "set u[r1], 1\nexit 0\nset u[r1], 2\nout u[r1]"},
    {"jump_leaves", "set u[r1], 1\nje u[r0], l[x]\nset u[r1], 2\nx:\nout u[r1]",
     "set u[r1], 1\nje u[r0], l[x]\nset u[r1], 2\nx:\nout u[r1]"},
    {"jump_enters", "je u[r0], l[x]\nset u[r1], 1\nx:\nset u[r1], 2\nout u[r1]",
     "je u[r0], l[x]\nset u[r1], 1\nx:\nset u[r1], 2\nout u[r1]"},
    {"last_write_after_the_last_read", "set u[r1], 1\nout u[r1]\nset u[r1], 2\nout u[r0]", "set u[r1], 1\nout u[r1]\nout u[r0]"},
    {"last_write_in_a_loop", "top:\nout u[r1]\nset u[r1], 2\njmp l[top]", "top:\nout u[r1]\nset u[r1], 2\njmp l[top]"},
    {"read_and_write_keeps_itself", "set u[r1], 1\nadd u[r1], 2\nset u[r1], 3\nout u[r1]",
     "set u[r1], 1\nadd u[r1], 2\nset u[r1], 3\nout u[r1]"},
    {"pop_stays", "pop u[r1]\nset u[r1], 2\nout u[r1]", "pop u[r1]\nset u[r1], 2\nout u[r1]"},
    {"in_place_conversion_reads", "set f[r6], 1.0\nitf f[r6]\nout f[r6]", "set f[r6], 1.0\nitf f[r6]\nout f[r6]"},
    // Sound: f-form bxor and bnot do nothing, so out prints the 1.0 the set
    // wrote; deleting the set would print what r1 held before.
    {"sound_float_no_effect_overwrites_nothing", "set f[r1], 1.0\nbxor f[r1], f[r2], f[r3]\nout f[r1]",
     "set f[r1], 1.0\nbxor f[r1], f[r2], f[r3]\nout f[r1]"},
    {"sound_float_bnot_overwrites_nothing", "set f[r1], 1.0\nbnot f[r1], f[r2]\nout f[r1]",
     "set f[r1], 1.0\nbnot f[r1], f[r2]\nout f[r1]"},
};
INSTANTIATE_TEST_SUITE_P(Cases, OverwrittenStores, ::testing::ValuesIn(kOverwrittenCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orbelc::testing
