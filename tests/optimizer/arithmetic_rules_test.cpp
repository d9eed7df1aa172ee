// The arithmetic rules as ApplyRules runs them, one table of before/after
// lists. The "sound" cases are rewrites that would change what the program
// computes; the comment gives the value the unoptimized code computes.
#include "optimizer_fixture.h"

namespace orbelc::testing {
namespace {

class ArithmeticRules : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(ArithmeticRules, RewriteAsExpected) { ExpectRewrite(Stage::kRulesOnly, GetParam()); }

const RewriteCase kArithmeticCases[] = {
    // Combining consecutive immediates.
    {"add_add_combines", "add u[r1], 5\nadd u[r1], 7", "add u[r1], 12"},
    {"sub_sub_combines_wrapping", "sub i[r1], 2147483647\nsub i[r1], 2", "sub i[r1], -2147483647"},
    {"label_between_stops_combining", "add u[r1], 5\nl:\nadd u[r1], 7", "add u[r1], 5\nl:\nadd u[r1], 7"},
    {"other_register_stops_combining", "add u[r1], 5\nadd u[r2], 7", "add u[r1], 5\nadd u[r2], 7"},
    {"mul_mul_wraps", "mul u[r1], 65536\nmul u[r1], 65536", "set u[r1], 0"},
    {"mul_then_shift", "mul i[r1], -2\nmul i[r1], -4", "shl i[r1], 3"},
    {"div_div_combines", "div u[r1], 3\ndiv u[r1], 5", "div u[r1], 15"},
    // Sound: (r + 1.5) + 2.25 rounds twice; for r = 16777216 + 0.5 steps the
    // sum differs from r + 3.75, so float immediates stay apart.
    {"sound_float_add_not_reassociated", "add f[r2], 1.5\nadd f[r2], 2.25", "add f[r2], 1.5\nadd f[r2], 2.25"},
    {"sound_float_mul_not_reassociated", "mul f[r2], 1e30\nmul f[r2], 1e-30", "mul f[r2], 1e30\nmul f[r2], 1e-30"},
    // Sound: u: 0xFFFFFFFF / 100000 / 100000 is 0, but the wrapped product
    // 1410065408 gives 3.
    {"sound_div_product_overflow_u", "div u[r1], 100000\ndiv u[r1], 100000", "div u[r1], 100000\ndiv u[r1], 100000"},
    // Sound: i: -2147483648 / 65536 / 32768 is -1; the product 2^31 wraps to -2^31, giving 1.
    {"sound_div_product_overflow_i", "div i[r1], 65536\ndiv i[r1], 32768", "div i[r1], 65536\ndiv i[r1], 32768"},
    // Sound: x / 0 gives all ones, which the second division still divides: not x / 0.
    {"sound_div_by_zero_not_combined", "div u[r1], 0\ndiv u[r1], 5", "div u[r1], 0\ndiv u[r1], 5"},
    // Sound: -2147483648 / -1 gives -2147483648 and / 2 then -1073741824, not 1073741824.
    {"sound_div_minus_one_not_combined", "div i[r1], -1\ndiv i[r1], 2", "div i[r1], -1\ndiv i[r1], 2"},
    {"div_negative_combines", "div i[r1], -3\ndiv i[r1], 5", "div i[r1], -15"},

    // Repeated destinations and conversions.
    {"same_destination", "mul u[r1], u[r1], u[r2]\nout u[r1]", "mul u[r1], u[r2]\nout u[r1]"},
    {"same_destination_immediate", "shl i[r1], i[r1], 3", "shl i[r1], 3"},
    {"commuted_destination", "add i[r1], i[r2], i[r1]", "add i[r1], i[r2]"},
    {"sub_not_commuted", "sub i[r1], i[r2], i[r1]", "sub i[r1], i[r2], i[r1]"},
    {"same_conversion", "itf u[r3], u[r3]\nout u[r3]", "itf u[r3]\nout u[r3]"},

    // Identities with 1.
    {"add_one_is_inc", "add u[r3], 1\nout u[r3]", "inc u[r3]\nout u[r3]"},
    {"sub_one_is_dec", "sub f[r3], 1.0\nout f[r3]", "dec f[r3]\nout f[r3]"},
    {"or_one_is_set", "or u[r1], 1", "set u[r1], 1"},
    {"mod_one_is_set_zero", "mod u[r1], 1", "set u[r1], 0"},
    {"mul_one_goes", "mul u[r1], 1\nout u[r1]", "out u[r1]"},
    {"div_float_one_goes", "div f[r1], 1.0\nout f[r1]", "out f[r1]"},
    // Sound: and u[r1], 1 with r1 = 7 gives 1 (logical and), not 7.
    {"sound_and_one_stays", "and u[r1], 1", "and u[r1], 1"},
    {"sound_and_float_one_stays", "and f[r1], 1.0", "and f[r1], 1.0"},
    // Sound: f-form mod does nothing, so mod f[r1], 1.0 leaves 2.5 in r1, not 0.
    {"sound_float_mod_one_stays", "mod f[r1], 1.0", "mod f[r1], 1.0"},
    // Sound: the float bits 0x00000001 are a denormal, not 1.0: r1 * 1.4e-45 is not r1.
    {"sound_float_denormal_is_not_one", "mul f[r1], &0x00000001", "mul f[r1], &0x00000001"},

    // Identities with 0.
    {"shl_zero_goes", "shl u[r1], 0\nout u[r1]", "out u[r1]"},
    {"and_zero_is_set", "and u[r1], 0", "set u[r1], 0"},
    {"mul_zero_is_set", "mul u[r1], 0", "set u[r1], 0"},
    {"band_zero_is_set", "band i[r1], 0", "set i[r1], 0"},
    {"not_zero_is_set_one", "not u[r1], 0", "set u[r1], 1"},
    {"not_float_zero_is_set_one", "not f[r1], 0.0", "set f[r1], 1.0"},
    {"not_negative_zero_is_set_one", "not f[r1], -0.0", "set f[r1], 1.0"},
    {"div_zero_stays", "div u[r1], 0", "div u[r1], 0"},
    {"mod_zero_stays", "mod i[r1], 0", "mod i[r1], 0"},
    {"bor_bxor_zero_go", "bor u[r1], 0\nbxor u[r1], 0\nout u[r1]", "out u[r1]"},
    {"float_bor_does_nothing_anyway", "bor f[r1], 0.0\nout f[r1]", "out f[r1]"},
    // Sound: or u[r1], 0 with r1 = 7 gives 1; xor likewise.
    {"sound_or_zero_stays", "or u[r1], 0", "or u[r1], 0"},
    {"sound_xor_zero_stays", "xor i[r1], 0", "xor i[r1], 0"},
    // Sound: -0.0 + 0.0 is +0.0, so add f, 0.0 stays; adding -0.0 keeps every value.
    {"sound_float_add_zero_stays", "add f[r1], 0.0", "add f[r1], 0.0"},
    {"float_add_negative_zero_goes", "add f[r1], -0.0\nout f[r1]", "out f[r1]"},
    // Sound: -0.0 - -0.0 is +0.0; subtracting +0.0 keeps every value.
    {"sound_float_sub_negative_zero_stays", "sub f[r1], -0.0", "sub f[r1], -0.0"},
    {"float_sub_zero_goes", "sub f[r1], 0.0\nout f[r1]", "out f[r1]"},
    // Sound: NaN * 0.0 is NaN, inf * 0.0 NaN, -2.0 * 0.0 is -0.0.
    {"sound_float_mul_zero_stays", "mul f[r1], 0.0", "mul f[r1], 0.0"},
    // Sound: f-form band does nothing; set f[r1], 0.0 would clear r1.
    {"sound_float_band_zero_stays", "band f[r1], 0.0", "band f[r1], 0.0"},
    // Sound: and f[r1], -0.0 gives +0.0, so the set writes +0.0.
    {"sound_float_and_negative_zero_sets_positive_zero", "and f[r1], -0.0", "set f[r1], 0.0"},

    // Powers of two.
    {"mul_eight_is_shift", "mul u[r1], 8", "shl u[r1], 3"},
    {"div_three_operand_is_shift", "div u[r2], u[r3], 1024", "shr u[r2], u[r3], 10"},
    {"mul_signed_is_shift", "mul i[r2], 1073741824", "shl i[r2], 30"},
    {"not_a_power", "mul u[r1], 6", "mul u[r1], 6"},
    {"float_not_shifted", "mul f[r1], 8.0", "mul f[r1], 8.0"},
    {"too_large_power", "mul u[r1], 2147483648", "mul u[r1], 2147483648"},
    // Sound: div i by 2 of -7 is -3; an arithmetic shift gives -4.
    {"sound_signed_div_not_shifted", "div i[r1], 2", "div i[r1], 2"},
    {"sound_signed_div_three_operand_not_shifted", "div i[r1], i[r2], 8", "div i[r1], i[r2], 8"},

    // Repeated three-operand computations.
    {"reuse_result", "add u[r5], u[r1], u[r2]\nadd u[r6], u[r1], u[r2]", "add u[r5], u[r1], u[r2]\nset u[r6], u[r5]"},
    {"reuse_blocked_by_overwritten_source", "sub u[r1], u[r2], u[r1]\nsub u[r4], u[r2], u[r1]",
     "sub u[r1], u[r2], u[r1]\nsub u[r4], u[r2], u[r1]"},
    {"reuse_with_immediate", "shl u[r5], u[r1], 3\nshl u[r6], u[r1], 3", "shl u[r5], u[r1], 3\nset u[r6], u[r5]"},
    // Sound: f-form mod does nothing: r6 keeps its value, set f[r6], f[r5] would copy r5.
    {"sound_float_no_effect_not_reused", "mod f[r5], f[r1], f[r2]\nmod f[r6], f[r1], f[r2]",
     "mod f[r5], f[r1], f[r2]\nmod f[r6], f[r1], f[r2]"},
    {"drop_repeated", "add u[r5], u[r1], 4\nadd u[r5], u[r1], 4", "add u[r5], u[r1], 4"},
    {"repeat_reading_its_destination_stays", "sub u[r5], u[r1], u[r5]\nsub u[r5], u[r1], u[r5]",
     "sub u[r5], u[r1], u[r5]\nsub u[r5], u[r1], u[r5]"},

    // Rules see X as the rules before them left it.
    {"zero_then_no_shift", "mul u[r1], 0", "set u[r1], 0"},
    {"addresses_close_behind_a_shrunk_command", "jmp l[end]\nmul u[r1], u[r1], u[r2]\nend:\nout u[r1]",
     "jmp l[end]\nmul u[r1], u[r2]\nend:\nout u[r1]"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ArithmeticRules, ::testing::ValuesIn(kArithmeticCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orbelc::testing
