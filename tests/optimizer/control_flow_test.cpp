// ThreadJumps and RemoveUnreachableCode on exact lists.
#include "optimizer_fixture.h"

namespace orbelc::testing {
namespace {

class UnreachableCode : public ::testing::TestWithParam<RewriteCase> {};
TEST_P(UnreachableCode, RemovesAsExpected) { ExpectRewrite(Stage::kUnreachableCode, GetParam()); }

const RewriteCase kUnreachableCases[] = {
    {"jmp_to_next_with_its_label", "b:\njmp l[next]\nnext:\nout u[r0]\njmp l[b]", "next:\nout u[r0]\njmp l[@0]"},
    {"conditional_jump_to_next", "je u[r0], l[next]\nnext:\nout u[r0]", "next:\nout u[r0]"},
    // Sound: a call to the next instruction pushes a return address, so the
    // callee's ret runs the code after it again (out runs twice).
    {"sound_call_to_next_stays", "call l[next]\nnext:\nout u[r0]\nret u[r0]",
     "call l[next]\nnext:\nout u[r0]\nret u[r0]"},
    {"code_after_ret_up_to_an_entry", "je u[r0], l[back]\nret u[r0]\ninc u[r0]\nback:\nout u[r0]",
     "je u[r0], l[back]\nret u[r0]\nback:\nout u[r0]"},
    {"code_after_exit_to_the_end", "exit 0\nout u[r0]\nl1:\nl2:", "exit 0"},
    {"two_entries_end_at_the_lower", "je u[r0], l[b]\nje u[r0], l[a]\njmp l[end]\ninc u[r0]\na:\ninc u[r1]\nb:\n"
     "inc u[r2]\nend:\nout u[r0]",
     "je u[r0], l[b]\nje u[r0], l[a]\njmp l[end]\na:\ninc u[r1]\nb:\ninc u[r2]\nend:\nout u[r0]"},
    {"backward_jmp_opens_no_range", "top:\ninc u[r0]\njmp l[top]\nl:", "top:\ninc u[r0]\njmp l[top]\nl:"},
    {"overlapping_ranges_delete_once", "ret u[r0]\njmp l[x]\ninc u[r0]\nx:\ninc u[r1]", "ret u[r0]"},
    // Sound: the entry scan repeats until the range is stable: the jmp at t
    // enters a2 from outside once the range has shrunk below it, so the inc
    // that the loop runs stays.
    {"sound_entry_scan_repeats",
     "jmp l[t]\na1:\ninc u[r0]\na2:\nout u[r0]\njmp l[a1]\nt:\njmp l[a2]",
     "jmp l[t]\na1:\ninc u[r0]\na2:\nout u[r0]\njmp l[a1]\nt:\njmp l[a2]"},
    {"calls_count_as_entries", "call l[f]\nexit 0\nf:\nout u[r0]\nret u[r0]", "call l[f]\nexit 0\nf:\nout u[r0]\nret u[r0]"},
};
INSTANTIATE_TEST_SUITE_P(Cases, UnreachableCode, ::testing::ValuesIn(kUnreachableCases),
                         [](const auto &info) { return std::string(info.param.name); });

class ThreadJumpsCases : public ::testing::TestWithParam<RewriteCase> {};
TEST_P(ThreadJumpsCases, RetargetAsExpected) { ExpectRewrite(Stage::kThreadJumps, GetParam()); }

const RewriteCase kThreadCases[] = {
    // Targets of l[@N] name the jmp itself (no label in front of it).
    {"jump_to_jmp", "jmp l[@16]\nout u[r0]\njmp l[@24]\nout u[r1]", "jmp l[@24]\nout u[r0]\njmp l[@24]\nout u[r1]"},
    {"call_to_jmp", "call l[@16]\nout u[r0]\njmp l[@24]\nout u[r1]", "call l[@24]\nout u[r0]\njmp l[@24]\nout u[r1]"},
    {"label_in_front_stops_threading", "jmp l[t]\nout u[r0]\nt:\njmp l[@24]\nout u[r1]",
     "jmp l[t]\nout u[r0]\nt:\njmp l[@24]\nout u[r1]"},
    {"chain_resolves", "jmp l[@8]\njmp l[@16]\njmp l[@24]\nout u[r0]", "jmp l[@24]\njmp l[@24]\njmp l[@24]\nout u[r0]"},
    {"same_conditional_jump", "je u[r1], l[@12]\nje u[r1], l[@24]\nout u[r0]",
     "je u[r1], l[@24]\nje u[r1], l[@24]\nout u[r0]"},
    {"other_register_not_threaded", "je u[r1], l[@12]\nje u[r2], l[@24]\nout u[r0]",
     "je u[r1], l[@12]\nje u[r2], l[@24]\nout u[r0]"},
    // Sound: with r1 holding -0.0 and the compared value 0, je f jumps and
    // je u does not, so the first jump must land on the second.
    {"sound_other_form_not_threaded", "je f[r1], l[@12]\nje u[r1], l[@24]\nout u[r0]",
     "je f[r1], l[@12]\nje u[r1], l[@24]\nout u[r0]"},
    {"jump_cycle_ends", "jmp l[@8]\njmp l[@0]", "jmp l[@0]\njmp l[@0]"},
};
INSTANTIATE_TEST_SUITE_P(Cases, ThreadJumpsCases, ::testing::ValuesIn(kThreadCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orbelc::testing
