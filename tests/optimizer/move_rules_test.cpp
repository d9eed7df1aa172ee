// The move and pair rules as ApplyRules runs them. The "sound" cases keep a
// rewrite that would change the result; the comment says what the
// unoptimized code computes.
#include "optimizer_fixture.h"

namespace orbelc::testing {
namespace {

class MoveRules : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(MoveRules, RewriteAsExpected) { ExpectRewrite(Stage::kRulesOnly, GetParam()); }

const RewriteCase kMoveCases[] = {
    {"merge_move_into_next", "jmp l[end]\nset u[r1], u[r2]\nadd u[r1], u[r3]\nend:\nout u[r1]",
     "jmp l[end]\nadd u[r1], u[r2], u[r3]\nend:\nout u[r1]"},
    {"merge_needs_other_source", "set u[r1], u[r2]\nadd u[r1], u[r1]", "set u[r1], u[r2]\nadd u[r1], u[r1]"},
    {"merge_into_division", "set i[r1], i[r2]\ndiv i[r1], i[r3]", "div i[r1], i[r2], i[r3]"},
    // Sound: f-form band does nothing, so after the pair r1 holds r2's value;
    // band f[r1], f[r2], f[r3] would leave r1 as it was.
    {"sound_merge_skips_float_no_effect", "set f[r1], f[r2]\nband f[r1], f[r3]", "set f[r1], f[r2]\nband f[r1], f[r3]"},
    {"swapped_move_drops_second", "set i[r1], i[r2]\nset i[r2], i[r1]", "set i[r1], i[r2]"},
    {"self_move_goes", "set f[r4], f[r4]\nout f[r4]", "out f[r4]"},
    {"propagate_constant", "set u[r1], 10\nadd u[r2], u[r1]", "set u[r1], 10\nadd u[r2], 10"},
    {"propagate_into_not", "set i[r1], 0\nnot i[r2], i[r1]", "set i[r1], 0\nset i[r2], 1"},
    {"propagate_needs_same_type", "set u[r1], 10\nadd i[r2], i[r1]", "set u[r1], 10\nadd i[r2], i[r1]"},
    {"fold_constant_into_next", "set u[r1], 10\nadd u[r1], u[r2]", "add u[r1], u[r2], 10"},
    {"fold_needs_commutative", "set u[r1], 10\nsub u[r1], u[r2]", "set u[r1], 10\nsub u[r1], u[r2]"},
    // Sound: f-form bor does nothing, so r1 keeps 2.5; bor f[r1], f[r2], 2.5
    // would leave r1 as it was before the set.
    {"sound_fold_skips_float_no_effect", "set f[r1], 2.5\nbor f[r1], f[r2]", "set f[r1], 2.5\nbor f[r1], f[r2]"},
    {"inc_dec_cancel", "inc u[r1]\ndec u[r1]\nout u[r1]", "out u[r1]"},
    {"inc_dec_other_register", "inc u[r1]\ndec u[r2]\nout u[r1]", "inc u[r1]\ndec u[r2]\nout u[r1]"},
    {"inc_dec_label_between", "inc u[r1]\nl:\ndec u[r1]\nout u[r1]", "inc u[r1]\nl:\ndec u[r1]\nout u[r1]"},
    // Sound: from 0, inc u gives the bits 1 (a denormal float) and dec f
    // then gives -1.0 (0xBF800000), not 0.
    {"sound_inc_dec_types_differ", "inc u[r1]\ndec f[r1]\nout u[r1]", "inc u[r1]\ndec f[r1]\nout u[r1]"},
    // Sound: 0.1 + 1.0 - 1.0 is 0.100000024 in single precision.
    {"sound_float_inc_dec_round", "inc f[r1]\ndec f[r1]\nout f[r1]", "inc f[r1]\ndec f[r1]\nout f[r1]"},
    // Sound: fti then itf of 2.5 gives 2.0; itf then fti of 16777217 gives 16777216.
    {"sound_fti_itf_not_inverse", "fti i[r1]\nitf i[r1]\nout f[r1]", "fti i[r1]\nitf i[r1]\nout f[r1]"},
    {"sound_itf_fti_not_inverse", "itf u[r1]\nfti u[r1]\nout u[r1]", "itf u[r1]\nfti u[r1]\nout u[r1]"},
    {"push_pop_cancel", "push i[r3]\npop i[r3]\nout i[r3]", "out i[r3]"},
    {"push_pop_other_register", "push i[r3]\npop i[r4]", "push i[r3]\npop i[r4]"},
    {"last_push_goes", "out u[r0]\npush u[r0]", "out u[r0]"},
    // The neighbours of a cancelled pair that cancel in turn go with it.
    {"nested_pairs_go_at_once", "inc u[r1]\npush u[r2]\ndec u[r1]\ninc u[r1]\npop u[r2]\ndec u[r1]\nout u[r1]",
     "out u[r1]"},
    {"nest_stops_at_a_mismatch", "inc u[r1]\ninc u[r1]\ndec u[r1]\ndec i[r1]\nout u[r1]",
     "inc u[r1]\ndec i[r1]\nout u[r1]"},
    // What would go one command per round as each became last goes at once,
    // up to the first command the rule would keep.
    {"trailing_run_goes_at_once", "out u[r0]\ninc u[r1]\nitf f[r2]\ndec i[r1]\nfti u[r2]\npush u[r0]",
     "out u[r0]"},
    {"trailing_run_stops_at_other_commands", "inc u[r1]\nout u[r1]\nitf f[r1], f[r2]\ninc u[r1]\npush u[r1]",
     "inc u[r1]\nout u[r1]\nitf f[r1], f[r2]"},
    {"after_a_deleted_pair_the_walk_goes_on", "inc u[r1]\ndec u[r1]\nadd u[r2], 1\nout u[r2]", "inc u[r2]\nout u[r2]"},
    {"deleted_command_ends_its_rule_list", "set u[r1], u[r1]\nset u[r2], 5", "set u[r2], 5"},
};

INSTANTIATE_TEST_SUITE_P(Cases, MoveRules, ::testing::ValuesIn(kMoveCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orbelc::testing
