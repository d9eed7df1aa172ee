// Compiled expressions run on the runtime and compute the right values.
// Every program runs plain and optimized.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime_host.h"

namespace {

using orbel_expression_host::CompileAndRun;

// One program and what it must print. Each string in the expected list is the output of one "out"
// instruction, its operands joined by single spaces: with 29 and 4, "out {u[a] + u[b]} {u[a] -
// u[b]} {u[a] * u[b]}" gives the one entry "33 25 116".
struct ProgramCase {
  // Becomes the last part of the test's name, so it must be unique, not empty, and made of letters
  // and digits.
  const char *name;
  // The source picks the output form with "siop" before it prints: 0 for unsigned, 1 for signed, 2
  // for float. The same bits read differently by port: 4 - 29 shows as 4294967271 through port 0
  // and would be -25 through port 1.
  std::string source;
  // One list serves both the plain and the optimized run, so it may hold only what the two must
  // agree on.
  std::vector<std::string> expected;
};

// Procedures used by several programs: dbl(p) = 2p, diff(x, y) = x - y,
// sum(n) = n + (n-1) + ... + 0 (recursive, keeping n in a temporary).
const std::string kProcedures = R"(jmp l[main]
proc dbl {[p]}
push {u[p] * 2}
ret 0
proc diff {[x1], [y1]}
push {u[x1] - u[y1]}
ret 0
proc sum {[n]}
cmp 0
je u[n] l[sumzero]
push {u[n] + 0 + sum(u[n] - 1)}
ret 0
sumzero:
push 0
ret 0
main:
)";

// The table must stay below kProcedures, because its initializers copy that string and
// initialization in a file runs from top to bottom. That text ends with the "main:" label, so
// whatever is appended becomes the main program. The values are chosen so that a lost temporary
// shows: with a = 4, b = 5 and c = 2, the first nested call gives diff(15, 4) = 11, then dbl(11 +
// 6) = 34, and the 8 from u[a] * 2, held across both calls, makes 42. Likewise u[x]-- + --u[x]
// from 7 is 7 + 5 = 12, which fixes the order of the side effects.
const ProgramCase kPrograms[] = {
    {"UnsignedOperators", R"(var {[a], [b]}
set u[a] 29
set u[b] 4
siop 0
out {u[a] + u[b]} {u[a] - u[b]} {u[a] * u[b]}
out {u[a] / u[b]} {u[a] % u[b]} {u[a] << u[b]}
out {u[a] >> 2} {u[a] & 12} {u[a] | 2}
out {u[a] ^ u[b]} {~u[a]} {!u[a]}
out {u[a] && 0} {u[a] || 0} {u[a] ^^ u[b]}
out {u[a] < u[b]} {u[a] > u[b]} {u[a] <= 29}
out {u[a] >= 30} {u[a] == 29} {u[a] != 29}
out {+u[b]} {4 - u[a]} {u[b] - u[a] + 30}
out {u[a] - u[b] - 5} {u[a] % 5 * 3} {(u[a] + 1) / (u[b] - 1)}
)",
     {"33 25 116", "7 1 464", "7 12 31", "25 4294967266 0", "0 1 0", "0 1 1", "0 1 0", "4 4294967271 5",
      "20 12 10"}},
    {"SignedOperators", R"(var {[a], [b]}
{i[a] = -29}
{i[b] = 4}
siop 1
out {i[a] + i[b]} {i[a] - i[b]} {i[a] * i[b]}
out {i[a] / i[b]} {i[a] % i[b]} {i[a] >> 2}
out {i[a] << 1} {-i[a]} {i[b] * -3}
out {i[a] < i[b]} {i[a] > i[b]} {i[a] <= -29}
out {i[a] >= 0} {i[a] == -29} {i[a] != i[b]}
out {~i[b]} {!i[b]} {i[a] & 7}
out {i[a] | 1} {i[a] ^ -1} {i[a] && i[b] || 0}
out {i[a] ^^ 0} {+i[a]} {i[b] - -i[a]}
)",
     {"-25 -33 -116", "-7 -1 -8", "-58 29 -12", "1 0 1", "0 1 1", "-5 0 3", "-29 28 1", "1 -29 -25"}},
    {"FloatOperators", R"(var {[a], [b]}
{f[a] = 7.5}
{f[b] = -2}
siop 2
out {f[a] + f[b]} {f[a] - f[b]} {f[a] * f[b]}
out {f[a] / f[b]} {-f[a]} {f[a] * 0.5 - 1}
out {f[a] < f[b]} {f[a] > 2} {f[b] <= -2}
out {f[a] >= 7.5} {f[a] == 7.5} {f[b] != -2}
out {f[a] && f[b]} {f[a] || 0} {!f[a]}
out {f[a] ^^ 0} {+f[b]} {2.0 - f[a]}
)",
     {"5.5 9.5 -15", "-3.75 -7.5 2.75", "0 1 1", "1 1 0", "1 1 0", "1 -2 -5.5"}},
    {"CompoundAssignments", R"(var {[a], [b], [c], [d]}
siop 0
{u[a] = 5}
{u[a] += 3}
{u[a] -= 1}
{u[a] *= 6}
out u[a]
{u[a] /= 4}
{u[a] %= 4}
{u[a] <<= 3}
out u[a]
{u[a] >>= 1}
{u[a] |= 3}
{u[a] &= 6}
{u[a] ^= 7}
out u[a]
{u[a] &&= 0}
{u[b] = u[a]}
{u[a] ||= 3}
{u[c] = u[a]}
{u[a] ^^= 1}
out u[b] u[c] u[a]
{u[b] = u[a] += 2 * 3}
out u[a] u[b]
siop 1
{i[c] = -10}
{i[c] /= 3}
{i[b] = i[c]}
{i[c] %= 2}
{i[c] >>= 1}
out i[b] i[c]
siop 2
{f[d] = 1.5}
{f[d] *= 4}
{f[d] /= 8}
{f[d] -= 1}
out f[d]
)",
     {"42", "16", "5", "0 1 0", "6 6", "-3 -1", "-0.25"}},
    {"IncrementAndDecrement", R"(var {[x], [y], [z]}
set u[x] 5
{u[y] = u[x]++}
{u[z] = ++u[x] * 10}
siop 0
out u[x] u[y] u[z]
{u[y] = u[x]-- + --u[x]}
out u[x] u[y]
{i[x] = 0}
{i[y] = --i[x] * 2}
siop 1
out i[x] i[y]
{f[z] = 0.5}
{++f[z]}
siop 2
out f[z]
)",
     {"7 5 70", "5 12", "-1 -2", "1.5"}},
    {"ComparisonsInsideExpressions", R"(var {[a], [b], [c], [r]}
set u[a] 3
set u[b] 8
set u[c] 3
siop 0
{u[r] = (u[a] < u[b]) + (u[c] == 3) * 10 + (u[a] > u[b]) * 100}
out u[r]
{u[r] = u[a] < u[b] == u[c] < u[b]}
out u[r]
{u[r] = u[a] * 2 <= u[c] + 3}
out u[r]
{u[r] = (u[a] != u[c]) || (u[b] >= 9)}
out u[r]
out {u[a] + 5 < u[b]} {u[a] + 4 < u[b]} {(u[a] < u[b]) * (u[b] < 100)}
)",
     {"11", "1", "1", "0", "0 1 1"}},
    // A comparison's result register is set before its jump reads the left operand.
    {"ComparisonResultRegister", R"(var {[a], [b], [r]}
siop 0
set u[a] 4
set u[b] 5
{u[r] = u[a] + 1 < u[b]}
out u[r]
set u[a] 3
{u[r] = u[a] + 1 < u[b]}
out u[r]
set u[b] 6
{u[r] = 5 < u[b]}
out u[r]
set u[b] 5
{u[r] = 5 < u[b]}
out u[r]
{u[r] = 5 >= u[b]}
out u[r]
)",
     {"0", "1", "1", "0", "1"}},
    // A call's result survives the pops that restore the saved temporaries.
    {"CallResultRegister", kProcedures + R"(var {[a], [b], [r]}
siop 0
set u[a] 4
{u[r] = dbl(u[a] + 1)}
out u[r]
set u[a] 10
set u[b] 3
{u[r] = diff(u[a] + 1, u[b] * 2) + 1}
out u[r]
)",
     {"10", "6"}},
    {"NestedCallsWithLiveTemporaries", kProcedures + R"(var {[a], [b], [c], [r]}
siop 0
set u[a] 4
set u[b] 5
set u[c] 2
{u[r] = u[a] * 2 + dbl(diff(u[b] * 3, u[a]) + u[c] * 3)}
out u[r]
{u[r] = sum(10) * 2 + sum(u[a])}
out u[r]
out {u[a] * 2} {dbl(u[b])} {diff(dbl(u[c]), 1) + u[a] * 3}
{u[r] = dbl(dbl(dbl(dbl(1)))) + diff(100, dbl(3))}
out u[r]
)",
     {"42", "120", "8 10 15", "110"}},
    {"UnaryMinusOfNumbersAndConstants", R"(var {[x], [y]}
def k 7
siop 1
{i[x] = -5}
{i[y] = -k}
out i[x] i[y]
{i[x] = -i[y] * -2}
out i[x]
siop 2
{f[x] = -2.5}
{f[y] = f[x] * -k}
out f[x] f[y]
)",
     {"-5 -7", "-14", "-2.5 17.5"}},
    // "cmp" loads the literal in the type in which the jump reads it. (An
    // f expression's comparison gives 1.0 or 0.0.)
    {"FloatComparisonWithIntegerLiteral", R"(var {[a], [r]}
siop 0
{f[a] = 1.5}
{u[r] = f[a] < 2}
out u[r]
{f[a] = 2.5}
{u[r] = f[a] < 2}
out u[r]
{f[a] = 2}
siop 2
out {f[a] <= 2} {f[a] == 2} {f[a] > 1}
def two 2
out {f[a] == two} {f[a] != two} {f[a] >= 3}
)",
     {"1", "0", "1 1 1", "1 0 0"}},
    {"DocumentedExample", R"(jmp l[main]
proc square {[n]}
push {u[n] * u[n]}
ret 0
main:
var {[x], [y]}
set u[x] 7
{u[y] = square(u[x] + 1) + 1}
siop 0
out u[y]
)",
     {"65"}},
    {"ExpressionsInLoops", R"(var {[i], [s]}
{u[i] = 0}
{u[s] = 0}
loop:
{u[s] += u[i] * u[i]}
{++u[i]}
cmp 10
jl u[i] l[loop]
siop 0
out u[i] u[s]
)",
     {"10 285"}},
};

// Googletest finds this function through the namespace of ProgramCase, so the two must stay
// together. Without it a failure would dump the bytes of the struct instead of the name.
void PrintTo(const ProgramCase &program, std::ostream *out) { *out << program.name; }

// Holds no state of its own; everything a test needs comes from its parameter.
class ExpressionPrograms : public ::testing::TestWithParam<ProgramCase> {};

// Both checks are EXPECTs, so a wrong plain result doesn't hide the optimized one. If only the
// second fails, the expression code gave the right values before optimizing, which narrows the
// search.
TEST_P(ExpressionPrograms, ComputeTheirValues) {
  const ProgramCase &program = GetParam();
  EXPECT_EQ(CompileAndRun(program.source, false), program.expected) << "plain";
  EXPECT_EQ(CompileAndRun(program.source, true), program.expected) << "optimized";
}

// Makes one test of each table entry, so a new program needs no registration. The lambda replaces
// the default numeric suffix, giving names such as
// Expressions/ExpressionPrograms.ComputeTheirValues/SignedOperators, which a test filter can
// select.
INSTANTIATE_TEST_SUITE_P(Expressions, ExpressionPrograms, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<ProgramCase> &info) { return info.param.name; });

}  // namespace
