/*
 * Builds a random but repeatable source program as text. Every statement goes through Line, which
 * also counts lines, and that count decides when Program stops adding procedures and then blocks.
 * Procedures come first, because a block calls only procedures already written. Procedure and
 * Block fill their bodies with Straight, and all draw from one generator, so an added or moved
 * draw changes what follows.
 */
#include "bench_program.h"

#include <random>
#include <sstream>

namespace orbel_bench {

namespace {

constexpr int kVariables = 96;

class Writer {
 public:
  Writer(size_t lines, unsigned seed) : target_(lines), random_(seed) {}

  std::string Program() {
    std::string declaration = "var {";
    for (int i = 0; i < kVariables; ++i) declaration += "[v" + std::to_string(i) + "], ";
    Line(declaration + "[n]}");
    Line("siop 0");
    // Without this jump, execution would fall into the first procedure and reach its ret without a
    // call.
    Line("jmp l[main]");
    const size_t procedureLines = target_ / 10;
    while (lines_ < procedureLines) Procedure();
    Line("main:");
    while (lines_ + 2 < target_) Block();
    Line("exit 0");
    return text_.str();
  }

 private:
  void Line(const std::string &line) {
    text_ << line << '\n';
    ++lines_;
  }
  // Gives 0 to n - 1; n must be above 0. Taking the remainder directly keeps programs the same
  // across standard libraries, whose distributions may differ.
  int Below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  std::string V() { return "u[v" + std::to_string(Below(kVariables)) + "]"; }
  std::string Label() { return "l" + std::to_string(labels_++); }

  void Procedure() {
    const int id = procedures_++;
    Line("p" + std::to_string(id) + ":");
    // The length is drawn once, in the initializer; in the condition it would be drawn again on
    // each pass.
    for (int i = 0, n = 4 + Below(8); i < n; ++i) Straight();
    Line("ret 0");
    if (Below(4) == 0) Line("out " + V());  // behind the ret
  }

  // Straight-line statements with the redundancy compiled code has.
  void Straight() {
    const std::string a = V(), b = V(), c = V();
    switch (Below(12)) {
      case 0: Line("set " + a + " " + b); Line("add " + a + " " + c); break;
      case 1: Line("add " + a + " 5"); Line("add " + a + " 7"); break;
      case 2: Line("mul " + a + " 8"); break;
      case 3: Line("set " + a + " 10"); Line("add " + b + " " + a); break;
      case 4: Line("{" + a + " = " + b + " + " + c + " * 3}"); break;
      case 5: Line("set " + a + " " + a); break;
      case 6: Line("add " + a + " " + b + " " + c); Line("add " + V() + " " + b + " " + c); break;
      case 7: Line("set " + a + " 1"); Line("set " + a + " 2"); break;
      case 8: Line("push " + a); Line("pop " + a); break;
      case 9: Line("out " + a + " " + b); break;
      case 10: Line("{" + a + " = (" + b + " - " + c + ") / 2 + " + V() + "}"); break;
      default: Line("sub " + a + " " + b + " 1"); break;
    }
  }

  void Block() {
    switch (Below(6)) {
      case 0: {  // counted loop
        // The body runs ten times: the tenth inc makes u[n] 10 and jl no longer jumps. Straight
        // cannot disturb the count, since V picks only v0 to v95.
        const std::string top = Label();
        Line("set u[n] 0");
        Line(top + ":");
        for (int i = 0, n = 2 + Below(6); i < n; ++i) Straight();
        Line("inc u[n]");
        Line("cmp 10");
        Line("jl u[n] l[" + top + "]");
        break;
      }
      case 1: {  // branch
        const std::string skip = Label();
        Line("cmp " + V());
        Line("jg " + V() + " l[" + skip + "]");
        for (int i = 0, n = 1 + Below(5); i < n; ++i) Straight();
        Line(skip + ":");
        break;
      }
      case 2: {  // jump over dead code
        const std::string over = Label();
        Line("jmp l[" + over + "]");
        for (int i = 0, n = 1 + Below(3); i < n; ++i) Straight();
        Line(over + ":");
        break;
      }
      case 3:
        if (procedures_ > 0) {
          Line("call l[p" + std::to_string(Below(procedures_)) + "]");
          break;
        }
        // Reached when no procedure exists, as for targets below 40 lines, where a tenth is no
        // more than the three lines already written.
        [[fallthrough]];
      default:
        for (int i = 0, n = 2 + Below(6); i < n; ++i) Straight();
        break;
    }
  }

  size_t target_;
  size_t lines_ = 0;
  int labels_ = 0;
  int procedures_ = 0;
  std::mt19937 random_;
  std::ostringstream text_;
};

}  // namespace

std::string GenerateBenchProgram(size_t lines, unsigned seed) { return Writer(lines, seed).Program(); }

}  // namespace orbel_bench
