// What the tool says about a broken source (the place, the source line, a
// caret under the text at fault, a short reason and a hint), about a source
// that compiles with warnings, and about a program that the runtime stopped
// or that ended with `exit N`.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "read_file.h"
#include "tool_runner.h"

namespace {

using orbeltest::ProcessResult;
using orbeltest::ReadFile;

class ToolDiagnosticsTest : public ::testing::Test, protected orbeltest::ToolRunner {};

struct BrokenSource {
  const char *source;
  const char *expected;  // standard error for the file "bad.orb"
  // What the hint suggests writing instead of the text under the caret;
  // nullptr when the diagnostic suggests no replacement.
  const char *fix = nullptr;
};

// The source with the text under the diagnostic's caret replaced by `fix`:
// the place is read from the heading ("bad.orb:LINE:COLUMN: ") and the
// width from the caret line, as a user reads them.
std::string ApplyFix(const std::string &source, const std::string &diagnostic, const std::string &fix) {
  const size_t lineAt = diagnostic.find(':') + 1;
  const int line = std::stoi(diagnostic.substr(lineAt));
  const int column = std::stoi(diagnostic.substr(diagnostic.find(':', lineAt) + 1));
  const size_t caretLine = diagnostic.find('\n', diagnostic.find('\n') + 1) + 1;
  const std::string caret = diagnostic.substr(caretLine, diagnostic.find('\n', caretLine) - caretLine);
  const size_t width = caret.size() - caret.find('^');
  size_t begin = 0;
  for (int l = 1; l < line; ++l) begin = source.find('\n', begin) + 1;
  std::string fixed = source;
  fixed.replace(begin + static_cast<size_t>(column - 1), width, fix);
  return fixed;
}

TEST_F(ToolDiagnosticsTest, ErrorsPointAtTheTextAtFault) {
  const BrokenSource cases[] = {
      {"var {[a]}\nset u[a] 1\nfrob u[a]\n",
       "bad.orb:3:1: Unknown command: frob\n"
       "    frob u[a]\n"
       "    ^~~~\n"},
      {"var {[a]}\n\tset u[b] 1\n",
       "bad.orb:2:8: Unknown variable: b\n"
       "    \tset u[b] 1\n"
       "    \t      ^\n"},
      {"var {[a]}\nset u[a] 1\njmp l[nowhere]\nexit 0\n",
       "bad.orb:3:7: Missing label: nowhere\n"
       "    jmp l[nowhere]\n"
       "          ^~~~~~~\n"},
      {"var {[a]}\rset u[a] 1 2 3 4\r",
       "bad.orb:2:14: Garbage at end of line\n"
       "    set u[a] 1 2 3 4\n"
       "                 ^~~\n"},
      // The name inside a brace group, not an operand of a generated line.
      {"var {[r], [a]}\n{u[r] = u[zz] + 1}\n",
       "bad.orb:2:11: Unknown variable: zz\n"
       "    {u[r] = u[zz] + 1}\n"
       "              ^~\n"},
      // A type mix points at the operand of the other type.
      {"var {[r], [a], [s]}\n{u[r] = u[a] + i[s]}\n",
       "bad.orb:2:16: i[s] is an i value in a u expression (an expression takes its type from its first operand, u[r])\n"
       "    {u[r] = u[a] + i[s]}\n"
       "                   ^~~~\n"},
      {"var {[a]}\nset i[a] -5\n",
       "bad.orb:2:10: Syntax error: negative immediate without quotes\n"
       "    set i[a] -5\n"
       "             ^~\n"
       "    hint: a negative immediate is written in quotes: \"-5\"\n", "\"-5\""},
      {"var {[a]}\nset f[a] 2.5e-3\n",
       "bad.orb:2:10: Syntax error: float with an exponent without quotes\n"
       "    set f[a] 2.5e-3\n"
       "             ^~~~~~\n"
       "    hint: a float with an exponent is written in quotes: \"2.5e-3\"\n", "\"2.5e-3\""},
      {"var {[Count]}\ninc u[count]\n",
       "bad.orb:2:7: Unknown variable: count\n"
       "    inc u[count]\n"
       "          ^~~~~\n"
       "    hint: declared names keep their case but references are lower-cased: declare 'count' in lower case\n"},
      {"l_Top:\njmp l[l_Top]\n",
       "bad.orb:2:7: Missing label: l_top\n"
       "    jmp l[l_Top]\n"
       "          ^~~~~\n"
       "    hint: declared names keep their case but references are lower-cased: declare 'l_top' in lower case\n"},
      // A def constant is matched as written, as an operand and inside a brace group.
      {"def Max 5\nvar {[x]}\nset u[x] max\n",
       "bad.orb:3:10: Invalid numeric format: max\n"
       "    set u[x] max\n"
       "             ^~~\n"
       "    hint: def constants are matched exactly as written: spell 'max' as its def does\n"},
      {"def max 5\nvar {[x]}\n{u[x] = Max + 1}\n",
       "bad.orb:3:9: Syntax error: unknown name\n"
       "    {u[x] = Max + 1}\n"
       "            ^~~\n"
       "    hint: def constants are matched exactly as written: spell 'Max' as its def does\n"},
      {"var {[a]}\n{u[a] = (u[a] + 1}\n",
       "bad.orb:2:9: Syntax error: unbalanced bracket\n"
       "    {u[a] = (u[a] + 1}\n"
       "            ^\n"},
      {"var {[a]}\n{u[a] = u[a] + }\n",
       "bad.orb:2:14: Syntax error: missing operand\n"
       "    {u[a] = u[a] + }\n"
       "                 ^\n"},
      {"var {[a]}\nset u[a] x5\n",
       "bad.orb:2:10: Invalid numeric format: x5\n"
       "    set u[a] x5\n"
       "             ^~\n"},
      {"var {[a]}\nset u[a]\n",
       "bad.orb:2:5: set takes two operands\n"
       "    set u[a]\n"
       "        ^~~~\n"},
      {"l:\nl:\n",
       "bad.orb:2:1: Label already declared\n"
       "    l:\n"
       "    ^~\n"},
      {"jmp l[@f]\n",
       "bad.orb:1:7: Couldn't resolve anonym label\n"
       "    jmp l[@f]\n"
       "          ^~\n"},
      {"var {[1a]}\n",
       "bad.orb:1:7: Invalid variable name: 1a\n"
       "    var {[1a]}\n"
       "          ^~\n"},
      {"var {[a]}\nset u[a] 1 ; one\n",
       "bad.orb:2:12: Syntax error: a character the language does not use here\n"
       "    set u[a] 1 ; one\n"
       "               ^\n"},
      // An operand missing: the caret on the operator that lacks it.
      {"var {[a],[b]}\n{u[a] = u[b] + }\n",
       "bad.orb:2:14: Syntax error: missing operand\n"
       "    {u[a] = u[b] + }\n"
       "                 ^\n"},
      {"var {[a]}\n{u[a] = * u[a]}\n",
       "bad.orb:2:9: Syntax error: missing operand\n"
       "    {u[a] = * u[a]}\n"
       "            ^\n"},
      {"var {[a]}\n{u[a] = u[a] +* 2}\n",
       "bad.orb:2:15: Syntax error: missing operand\n"
       "    {u[a] = u[a] +* 2}\n"
       "                  ^\n"},
      {"var {[a]}\n{u[a] = u[a] + (2 * )}\n",
       "bad.orb:2:19: Syntax error: missing operand\n"
       "    {u[a] = u[a] + (2 * )}\n"
       "                      ^\n"},
      // Where the message names a more general fault, the real one.
      {"var {[q], [f]}\nfti i[q] f[f]\n",
       "bad.orb:2:5: fti takes the same letter on both operands (the conversion is in the instruction)\n"
       "    fti i[q] f[f]\n"
       "        ^~~~~~~~~\n"
       "    hint: write i[q] i[f]\n", "i[q] i[f]"},
      {"var {[a], [b]}\n{u[a] = -u[b]}\n",
       "bad.orb:2:9: unary minus is refused in a u expression (one whose first operand, u[a], is u)\n"
       "    {u[a] = -u[b]}\n"
       "            ^~~~~\n"
       "    hint: write (0 - u[b])\n", "(0 - u[b])"},
      {"var {[a]}\nsiop 1\nout {5 - i[a]}\n",
       "bad.orb:3:10: i[a] is an i value in a u expression (an expression takes its type from its first operand, 5)\n"
       "    out {5 - i[a]}\n"
       "             ^~~~\n"},
      {"var {[a]}\nset a 5\n",
       "bad.orb:2:5: a is a variable: a register is written with its type letter, u[a]\n"
       "    set a 5\n"
       "        ^\n"
       "    hint: write u[a]\n", "u[a]"},
      {"loop:\njmp loop\n",
       "bad.orb:2:5: a label is written l[loop]\n"
       "    jmp loop\n"
       "        ^~~~\n"
       "    hint: write l[loop]\n", "l[loop]"},
      {"var {[a]}\naset u[a] 5 0\n",
       "bad.orb:2:11: operand 2 of aset must be a register, not an immediate\n"
       "    aset u[a] 5 0\n"
       "              ^\n"},
      {"var {[a]}\n{u[a] = 10%3}\n",
       "bad.orb:2:9: a % right after a number is read as part of the number\n"
       "    {u[a] = 10%3}\n"
       "            ^~~~\n"
       "    hint: write 10 % 3\n", "10 % 3"},
      {"var {[x]}\n{f[x] = f[x] + 1e-5}\n",
       "bad.orb:2:16: a float exponent cannot be negative inside braces\n"
       "    {f[x] = f[x] + 1e-5}\n"
       "                   ^~~~\n"
       "    hint: write 0.00001\n", "0.00001"},
      // A mnemonic in capitals comes first; the fix alone would not mend this line.
      {"SET x 1\n",
       "bad.orb:1:1: mnemonics are lower case: set\n"
       "    SET x 1\n"
       "    ^~~\n"},
      {"var {[a]}\nSET u[a] 1\n",
       "bad.orb:2:1: mnemonics are lower case: set\n"
       "    SET u[a] 1\n"
       "    ^~~\n"
       "    hint: write set\n", "set"},
      {"var [e]\n",
       "bad.orb:1:5: var takes its list in braces\n"
       "    var [e]\n"
       "        ^~~\n"
       "    hint: write {[e]}\n", "{[e]}"},
      {"var {[a]}\n{5 = u[a]}\n",
       "bad.orb:2:2: the left side of = must be a variable, not the number 5\n"
       "    {5 = u[a]}\n"
       "     ^\n"},
      {"var {[a]}\n{u[a] = u[a]++ - 1}\n",
       "bad.orb:2:9: after u[a]++ the - reads as a unary sign\n"
       "    {u[a] = u[a]++ - 1}\n"
       "            ^~~~~~\n"
       "    hint: write (u[a]++)\n", "(u[a]++)"},
      {"exit\n",
       "bad.orb:1:1: exit takes one operand\n"
       "    exit\n"
       "    ^~~~\n"
       "    hint: write exit 0\n", "exit 0"},
      {"var {[a], [b]}\ncmp u[a] u[b]\n",
       "bad.orb:2:5: cmp takes one operand (the value compared with); the conditional jump after it names the other\n"
       "    cmp u[a] u[b]\n"
       "        ^~~~~~~~~\n"},
      {"var {[a]}\n{U[a] = 1}\n",
       "bad.orb:2:2: type letters are lower case\n"
       "    {U[a] = 1}\n"
       "     ^~~~\n"
       "    hint: write u[a]\n", "u[a]"},
      {"loop :\njmp l[loop]\n",
       "bad.orb:1:1: a label's colon follows its name without a blank\n"
       "    loop :\n"
       "    ^~~~~~\n"
       "    hint: write loop:\n", "loop:"},

  };
  for (const BrokenSource &c : cases) {
    dir.Write("bad.orb", c.source);
    // Every suggested replacement is checked below.
    EXPECT_TRUE(c.fix != nullptr || std::string(c.expected).find("hint: write ") == std::string::npos) << c.source;
    for (const char *command : {"run", "build", "list", "check"}) {
      ProcessResult result = Orbel({command, "bad.orb"});
      EXPECT_EQ(result.status, 1) << command;
      EXPECT_EQ(result.err, c.expected) << command << " on:\n" << c.source;
      EXPECT_EQ(result.out, "") << command;
    }
    EXPECT_TRUE(ReadFile(dir.File("bad.obx")).empty()) << "no image from a broken source";
    if (c.fix == nullptr) continue;
    // The hint says the fix, and the fix, applied where the caret points, mends the source.
    EXPECT_NE(std::string(c.expected).find(std::string(c.fix) + "\n"), std::string::npos) << c.source;
    dir.Write("fixed.orb", ApplyFix(c.source, c.expected, c.fix));
    ProcessResult fixed = Orbel({"check", "fixed.orb"});
    EXPECT_EQ(fixed.status, 0) << "the fix " << c.fix << " of:\n" << c.source << "gives:\n"
                               << ReadFile(dir.File("fixed.orb")) << fixed.err;
  }
}

TEST_F(ToolDiagnosticsTest, LinesAreCountedAsTheCompilerCountsThem) {
  const BrokenSource cases[] = {
      {"var {[a]}\n\r\n\rfrob\r\n", "bad.orb:3:1: Unknown command: frob\n    frob\n    ^~~~\n"},  // LF CR ends a line
      {"\xEF\xBB\xBFset u[a] 1\n", "bad.orb:1:7: Unknown variable: a\n    set u[a] 1\n          ^\n"},
  };
  for (const BrokenSource &c : cases) {
    dir.Write("bad.orb", c.source);
    ProcessResult result = Orbel({"check", "bad.orb"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.expected);
  }
}

TEST_F(ToolDiagnosticsTest, WarningsArePrintedAndFailOnlyUnderWerror) {
  struct WarningCase {
    const char *source;
    const char *expected;
  };
  const WarningCase cases[] = {
      {"var {[a]}\nset u[a] 4294967296\nsiop 0\nout u[a]\n",
       "warn.orb:2:10: warning: integer literal 4294967296 does not fit in 32 bits; its low 32 bits are used [-Winteger-range]\n"
       "    set u[a] 4294967296\n"
       "             ^~~~~~~~~~\n"},
      {"var {[a]}\nset f[a] \"1e39\"\nsiop 0\nout u[a]\n",
       "warn.orb:2:11: warning: float literal 1e39 is beyond the float range [-Wfloat-range]\n"
       "    set f[a] \"1e39\"\n"
       "              ^~~~\n"},
      {"var {[a]}\nsiop 300\nset u[a] 1\nout u[a]\nsiop 0\nout u[a]\n",
       "warn.orb:2:6: warning: siop to port 300, outside 0..254 [-Wport-range]\n"
       "    siop 300\n"
       "         ^~~\n"},
  };
  for (const WarningCase &c : cases) {
    dir.Write("warn.orb", c.source);
    ProcessResult run = Orbel({"run", "warn.orb"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, c.expected);
    EXPECT_FALSE(run.out.empty());
    ProcessResult build = Orbel({"build", "warn.orb"});
    EXPECT_EQ(build.status, 0);
    EXPECT_EQ(build.err, c.expected);
    EXPECT_FALSE(ReadFile(dir.File("warn.obx")).empty());
    std::remove(dir.File("warn.obx").c_str());

    for (const char *command : {"run", "build", "check", "list"}) {
      ProcessResult strict = Orbel({command, "-Werror", "warn.orb"});
      EXPECT_EQ(strict.status, 1) << command;
      EXPECT_EQ(strict.err, std::string(c.expected) + "warn.orb: 1 warning treated as error (-Werror)\n") << command;
      EXPECT_EQ(strict.out, "") << command;
    }
    EXPECT_TRUE(ReadFile(dir.File("warn.obx")).empty());
  }
}

// An endless recursion: the call on line 4 (address 8) finds the call stack full.
constexpr const char *kRecursion =
    "var {[a]}\n"
    "r:\n"
    "inc u[a]\n"
    "call l[r]\n";

TEST_F(ToolDiagnosticsTest, StackFullStopIsReportedWithItsLineAndStatus6) {
#ifdef ORBEL_SANITIZED
  // Filling a stack of 16 Mi values one 512-value chunk at a time takes
  // minutes under a sanitizer's allocator (under a second without one).
  GTEST_SKIP() << "stack-full runs are too slow under sanitizers";
#endif
  dir.Write("prog.orb", kRecursion);
  ProcessResult plain = Orbel({"run", "prog.orb"});
  EXPECT_FALSE(plain.killedByHarness);
  EXPECT_EQ(plain.status, 6);
  EXPECT_EQ(plain.err, "prog.orb:4: stopped: call stack full at address 8\n");
  // The optimizer drops the unused increment: the line map of the optimized
  // program still names the call's line.
  ProcessResult optimized = Orbel({"run", "-O", "prog.orb"});
  EXPECT_EQ(optimized.status, 6);
  EXPECT_EQ(optimized.err, "prog.orb:4: stopped: call stack full at address 0\n");
  ASSERT_EQ(Orbel({"build", "prog.orb"}).status, 0);
  // An image is reported by its own name and the address alone, with no line number. Built without
  // -O, it has the call at address 8 again.
  ProcessResult image = Orbel({"run", "prog.obx"});
  EXPECT_EQ(image.status, 6);
  EXPECT_EQ(image.err, "prog.obx: stopped: call stack full at address 8\n");

  dir.Write("push.orb", "@@:\npush 1\njmp l[@b]\n");
  ProcessResult data = Orbel({"run", "push.orb"});
  EXPECT_EQ(data.status, 6);
  EXPECT_EQ(data.err, "push.orb:2: stopped: data stack full at address 0\n");
}

TEST_F(ToolDiagnosticsTest, ExitGivesItsOperandModulo256) {
  struct ExitCase {
    const char *source;
    int status;
  };
  const ExitCase cases[] = {
      {"exit 7\n", 7},
      {"exit 0\n", 0},
      {"exit 263\n", 7},
      {"exit \"-1\"\n", 255},
      {"exit 4294967295\n", 255},
      {"var {[a]}\nset u[a] 3\nsiop 0\nout u[a]\nexit 300\nexit 9\n", 44},  // the first exit ends the run
  };
  for (const ExitCase &c : cases) {
    dir.Write("exit.orb", c.source);
    // The second exit of the last case is code no label reaches.
    ProcessResult result = Orbel({"run", "-Wno-unreachable", "exit.orb"});
    EXPECT_EQ(result.status, c.status) << c.source;
    EXPECT_EQ(result.err, "") << c.source;  // the program's own status comes without a message
    ASSERT_EQ(Orbel({"build", "exit.orb", "-o", "exit.obx"}).status, 0);
    EXPECT_EQ(Orbel({"run", "exit.obx"}).status, c.status) << c.source;
  }
}

// A warning names itself; -Wno-NAME (or --Wno-NAME, --no-warning NAME)
// turns it off, for the output and for -Werror alike; a name that is no
// warning's is a usage error that lists them.
TEST_F(ToolDiagnosticsTest, WarningsAreTurnedOffByName) {
  dir.Write("spare.orb", "var {[a]}\nset u[a] 1\nspare:\nsiop 0\nout u[a]\n");
  const std::string warned = "spare.orb:3:1: warning: label spare is never used [-Wunused-label]\n    spare:\n    ^~~~~\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"check", "spare.orb"}, 0, warned},
      {{"check", "-Werror", "spare.orb"}, 1, warned + "spare.orb: 1 warning treated as error (-Werror)\n"},
      {{"check", "-Wno-unused-label", "spare.orb"}, 0, ""},
      {{"check", "--Wno-unused-label", "-Werror", "spare.orb"}, 0, ""},
      {{"run", "--no-warning", "unused-label", "-Werror", "spare.orb"}, 0, ""},
      {{"check", "-Wno-unreachable", "spare.orb"}, 0, warned},
  };
  for (const Case &c : cases) {
    ProcessResult result = Orbel(c.args);
    std::string line;
    for (const std::string &arg : c.args) line += " " + arg;
    EXPECT_EQ(result.status, c.status) << line << "\n" << result.err;
    EXPECT_EQ(result.err, c.err) << line;
  }
  ProcessResult unknown = Orbel({"check", "-Wno-unused-labels", "spare.orb"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err.rfind("orbel: -Wno-unused-labels names no warning (warnings: integer-range, ", 0), 0u)
      << unknown.err;
  EXPECT_NE(unknown.err.find("unused-label, uninitialized)"), std::string::npos) << unknown.err;
}

// Command-line and file mistakes a user makes, and what the tool says: a
// count written apart from --trace, an engine the runtime has not, a corrupt
// image under a name that is neither .obx nor .orb, --Werror.
TEST_F(ToolDiagnosticsTest, CommandLineMistakesSayWhatToWrite) {
  dir.Write("prog.orb", "var {[a]}\nset u[a] 4294967296\nsiop 0\nout u[a]\nexit 0\n");
  ASSERT_EQ(Orbel({"build", "prog.orb"}).status, 0);
  std::string image = ReadFile(dir.File("prog.obx"));
  ASSERT_GT(image.size(), 9u);
  image.replace(1, 4, "\xff\xff\xff\x7f");  // the header's register count far beyond the limit
  dir.Write("bad.bin", image);
  dir.Write("cut.data", image.substr(0, 4));
  dir.Write("exit.orb", "exit 0\n");
  struct Mistake {
    std::vector<std::string> args;
    int status;
    const char *errStart;  // the start of standard error
  };
  const Mistake cases[] = {
      {{"run", "--trace", "20", "exit.orb"}, 2,
       "orbel: The following argument was not expected: exit.orb (see 'orbel run --help')\n"
       "orbel: hint: --trace takes its count after an equals sign: --trace=20\n"},
      {{"run", "--engine", "JIT", "exit.orb"}, 2, "orbel: the runtime has no engine 'JIT'; its engines are reference, threaded"},
      {{"run", "bad.bin"}, 4, "orbel: bad.bin: malformed image: register count"},
      {{"check", "bad.bin"}, 4, "orbel: bad.bin: malformed image: register count"},
      {{"run", "cut.data"}, 4, "orbel: cut.data: malformed image: image shorter than its 9-byte header\n"},
      {{"check", "--Werror", "prog.orb"}, 1, "prog.orb:2:10: warning: integer literal"},
      {{"check", "--werror", "prog.orb"}, 1, "prog.orb:2:10: warning: integer literal"},
  };
  for (const Mistake &c : cases) {
    ProcessResult result = Orbel(c.args);
    std::string line;
    for (const std::string &arg : c.args) line += " " + arg;
    EXPECT_EQ(result.status, c.status) << line << "\n" << result.err;
    EXPECT_EQ(result.err.rfind(c.errStart, 0), 0u) << line << "\n" << result.err;
  }
  // --Werror fails the compile as -Werror does.
  EXPECT_NE(Orbel({"check", "--Werror", "prog.orb"}).err.find("1 warning treated as error"), std::string::npos);
}

}  // namespace
