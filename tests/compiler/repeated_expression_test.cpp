// A brace expression written again on a later line loads as it did the
// first time: the same instructions, at that line and its own addresses,
// with the same uses of names and the same warnings, whichever shortcut the
// line pass takes for text it has seen.
#include <string>

#include "compiler_fixture.h"

namespace orbelc::testing {
namespace {

class RepeatedExpressionTest : public CompilerTest {
 protected:
  // What line `line` loaded to, leaving out the line itself: each
  // command (opcode, form, operands), the uses of names (definitions),
  // the line's own warnings (the program's analysis warns about a register
  // once, at its first read).
  std::string ResultOf(int32_t line) const {
    std::string result;
    for (const Command &command : state.commands) {
      if (command.line != line) continue;
      result += std::to_string(int(command.opcode)) + "/" + std::to_string(command.form);
      // A jump target counts from the jump: its own label moves with the line.
      for (unsigned k = 0; k < command.count; ++k) {
        const Operand &operand = command.operands[k];
        const int64_t value = operand.kind == kLabel ? int64_t(operand.value) - command.address : operand.value;
        result += " " + std::to_string(operand.kind) + ":" + std::to_string(value);
      }
      result += "\n";
    }
    result += "uses";
    for (const NameUse &use : state.nameUses)
      if (use.line == line) result += " " + std::to_string(use.definition);
    result += "\n";
    for (const WarningRecord &warning : state.warnings)
      if (warning.line == line && warning.code != WarningCode::Uninitialized)
        result += std::to_string(int(warning.code)) + " " + std::to_string(warning.columnBegin) + "-" +
                  std::to_string(warning.columnEnd) + " " + std::string(warning.text) + "\n";
    return result;
  }
};

TEST_F(RepeatedExpressionTest, EachRepetitionLoadsAsTheFirst) {
  const char *const kStatements[] = {
      "{u[a] = (u[b] + 3) * u[c] - u[a] / 2}",  // new temporaries the first time only
      "{u[a] = u[b] + k}",                      // a constant, noted on every line
      "{u[a] = u[b] + 4294967297}",             // a warning on every line
      "out {u[a] * u[b]}",                      // an operand's expression
      "{i[x] = i[x] - 3 * i[y]}",               // another type
      "{u[a] = u[b] < u[c]}",                   // generated labels
      "{f[y] = f[y] * 1.5 + f[y]}",
  };
  for (const char *statement : kStatements) {
    SCOPED_TRACE(statement);
    std::string text = "var {[a], [b], [c], [x], [y]}\ndef k 3\nset u[b] 1\n";
    constexpr int32_t kFirstLine = 4, kRepeats = 4;
    for (int32_t k = 0; k < kRepeats; ++k) text += std::string(statement) + "\nset u[c] 2\n";
    ASSERT_EQ(Load(text), 1) << Error();
    const std::string first = ResultOf(kFirstLine);
    EXPECT_NE(first.find('/'), std::string::npos) << first;
    for (int32_t k = 1; k < kRepeats; ++k) EXPECT_EQ(ResultOf(kFirstLine + 2 * k), first) << "repetition " << k;
    // Every instruction at the address the ones before it leave.
    int32_t address = 0;
    for (const Command &command : state.commands) {
      EXPECT_EQ(command.address, address) << "line " << command.line;
      address += command.size;
    }
  }
}

}  // namespace
}  // namespace orbelc::testing
