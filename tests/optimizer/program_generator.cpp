/*
 * Writes a random but repeatable test program as source text: the seed alone decides the draws,
 * and each draw picks the next piece. The main block comes first, then the final prints and the
 * exit, then the procedures it may call; blocks recurse through loops, branches and dead code. A
 * depth handed down the recursion keeps the program finite: loops nest at most two deep with a
 * counter each, other jumps go forward, and procedures contain no calls. The helpers share one
 * output stream and one label counter.
 */
#include "program_generator.h"

#include <array>
#include <random>
#include <sstream>
#include <vector>

namespace orbel_optimizer_tests {

namespace {

constexpr int kIntegerRegisters = 6;
constexpr int kFloatRegisters = 3;
constexpr int kArrayLength = 8;

// Operands are drawn without regard to the mnemonic, so div and mod can meet a zero and the shifts
// can meet 32 or more.
constexpr std::array kBinary = {"add", "sub", "mul", "div", "mod", "and", "or", "xor", "band", "bor", "bxor"};
constexpr std::array kShifts = {"shl", "shr"};
constexpr std::array kJumps = {"je", "jne", "jg", "jl", "jng", "jnl"};
constexpr std::array kIntegerImmediates = {"0", "1", "2", "3", "4", "7", "8", "16", "31", "32", "1024", "65536",
                                           "100000", "$FFFFFFFF", "$80000000"};
constexpr std::array kSignedImmediates = {"\"-1\"", "\"-2\"", "\"-4\"", "\"-7\"", "\"-2147483648\""};
// Values at which single precision shows: 16777216.0 + 1.0 rounds back to 16777216.0, 0.1 is
// inexact, and 1.4e-45 becomes the smallest denormal.
constexpr std::array kFloatImmediates = {"0.0", "\"-0.0\"", "1.0", "2.0", "0.5", "1.5", "\"-2.5\"", "3.0",
                                         "1e30", "\"1e-30\"", "0.1", "8.0", "16777216.0", "\"1.4e-45\""};

// Good for one program: the stream is never cleared, so a second call of Program would append to
// the first text and define the procedure labels twice.
class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  std::string Program() {
    out_ << "var {";
    for (int i = 0; i < kIntegerRegisters; ++i) out_ << "[v" << i << "], ";
    for (int i = 0; i < kFloatRegisters; ++i) out_ << "[f" << i << "], ";
    out_ << "[c0], [c1], [h]}\n";
    out_ << "anew u[h] " << kArrayLength << "\n";
    for (int i = 0; i < kIntegerRegisters; ++i)
      if (Chance(70)) out_ << "set u[v" << i << "] " << IntegerImmediate('u') << "\n";
    for (int i = 0; i < kFloatRegisters; ++i)
      if (Chance(70)) out_ << "set f[f" << i << "] " << FloatImmediate() << "\n";
    // Drawn before the main block, since a call may name only a procedure that the loop further
    // down defines.
    procedures_ = Below(3);
    Block(Between(15, 40), 0);
    // Prints each v and f register, so a wrong final value shows even if no statement printed it.
    // The floats are printed as u as well, where 0.0 and -0.0 differ in their bits.
    out_ << "siop 0\nout u[v0] u[v1] u[v2]\nout u[v3] u[v4] u[v5]\nout u[f0] u[f1] u[f2]\n";
    out_ << "siop 2\nout f[f0] f[f1] f[f2]\nexit 0\n";
    if (Chance(30)) Statements(3, 99);  // behind the exit
    for (int p = 0; p < procedures_; ++p) {
      out_ << "p" << p << ":\n";
      Statements(Between(2, 8), 99);
      out_ << "ret 0\n";
      if (Chance(30)) Statements(2, 99);  // behind the ret
    }
    return out_.str();
  }

 private:
  bool Chance(int percent) { return Below(100) < percent; }
  // n must be above zero. The plain remainder, unlike the standard distributions, gives the same
  // value with every standard library, so a seed can be repeated elsewhere.
  int Below(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
  int Between(int low, int high) { return low + Below(high - low + 1); }
  template <typename T, size_t N>
  const T &Pick(const std::array<T, N> &items) { return items[static_cast<size_t>(Below(static_cast<int>(N)))]; }

  // The v registers serve as u and i alike, so a value written in one type can be read in the
  // other.
  char IntegerType() { return Chance(50) ? 'u' : 'i'; }
  std::string Integer(char type) { return std::string(1, type) + "[v" + std::to_string(Below(kIntegerRegisters)) + "]"; }
  std::string Float() { return "f[f" + std::to_string(Below(kFloatRegisters)) + "]"; }
  std::string IntegerImmediate(char type) {
    return type == 'i' && Chance(30) ? Pick(kSignedImmediates) : Pick(kIntegerImmediates);
  }
  std::string FloatImmediate() { return Pick(kFloatImmediates); }

  // A straight-line or structured statement; depth limits loop nesting
  // (99: inside a procedure or dead code, where no loop counter is free).
  void Block(int count, int depth) {
    for (int i = 0; i < count; ++i) {
      // A kind whose condition fails falls to the next test: at depth 2 or 99 the six loop values
      // become branches, 14 in 100 instead of 8. Nested branches have no depth limit, but a body
      // averages 3 statements of which 18 in 100 nest again, about 0.54 per branch, so the
      // recursion dies out.
      const int kind = Below(100);
      if (kind < 6 && depth < 2) Loop(depth);
      else if (kind < 14) Branch(depth);
      else if (kind < 18) JumpOverDeadCode();
      else if (kind < 21 && procedures_ > 0 && depth != 99) out_ << "call l[p" << Below(procedures_) << "]\n";
      else Statement();
    }
  }
  void Statements(int count, int depth) { Block(count, depth); }

  void Loop(int depth) {
    const int label = labels_++;
    // Depth 0 counts in c0 and depth 1 in c1. No other statement may write these, or the loop
    // might not end.
    const std::string counter = "u[c" + std::to_string(depth) + "]";
    out_ << "set " << counter << " 0\nloop" << label << ":\n";
    Block(Between(2, 8), depth + 1);
    // The cmp has to follow the body, which may hold a cmp of its own. With cmp 3 the counter is
    // 1, 2, then 3 at the jl, which jumps twice, so the body runs three times.
    out_ << "inc " << counter << "\ncmp " << Between(1, 4) << "\njl " << counter << " l[loop" << label << "]\n";
  }

  void Branch(int depth) {
    const int label = labels_++;
    if (Chance(50)) {
      const char type = IntegerType();
      out_ << "cmp " << (Chance(50) ? Integer(type) : IntegerImmediate(type)) << "\n";
      out_ << Pick(kJumps) << " " << Integer(type) << " l[skip" << label << "]\n";
    } else {
      out_ << "cmp " << (Chance(50) ? Float() : FloatImmediate()) << "\n";
      out_ << Pick(kJumps) << " " << Float() << " l[skip" << label << "]\n";
    }
    // 99 is handed on to keep calls out of procedures, where they could recurse; 2 bars loops but
    // still allows calls.
    Block(Between(1, 5), depth == 99 ? 99 : 2);
    out_ << "skip" << label << ":\n";
  }

  void JumpOverDeadCode() {
    const int label = labels_++;
    out_ << "jmp l[over" << label << "]\n";
    // Labels made inside this block are named only from inside it, so nothing jumps in and it
    // stays unreachable.
    Block(Between(1, 3), 99);
    out_ << "over" << label << ":\n";
  }

  void Statement() {
    const int kind = Below(100);
    if (kind < 40) IntegerArithmetic();
    else if (kind < 55) FloatArithmetic();
    else if (kind < 65) Move();
    else if (kind < 72) Conversion();
    else if (kind < 78) StackPair();
    else if (kind < 83) ArrayAccess();
    else if (kind < 90) Expression();
    else Print();
  }

  void IntegerArithmetic() {
    const char t = IntegerType();
    const int shape = Below(100);
    if (shape < 10) {
      out_ << (Chance(50) ? "inc " : "dec ") << Integer(t) << "\n";
    } else if (shape < 18) {
      out_ << (Chance(50) ? "not " : "bnot ") << Integer(t) << " " << (Chance(50) ? Integer(t) : IntegerImmediate(t)) << "\n";
    } else {
      const std::string op = Chance(85) ? Pick(kBinary) : Pick(kShifts);
      const std::string source = Chance(50) ? Integer(t) : IntegerImmediate(t);
      if (Chance(50)) out_ << op << " " << Integer(t) << " " << source << "\n";
      else out_ << op << " " << Integer(t) << " " << Integer(t) << " " << source << "\n";
      // Same mnemonic and type again, now with an immediate. The target is drawn afresh and
      // matches the first one in one case of six.
      if (Chance(20)) out_ << op << " " << Integer(t) << " " << IntegerImmediate(t) << "\n";
    }
  }

  void FloatArithmetic() {
    const int shape = Below(100);
    if (shape < 10) {
      out_ << (Chance(50) ? "inc " : "dec ") << Float() << "\n";
    } else if (shape < 18) {
      out_ << (Chance(50) ? "not " : "bnot ") << Float() << " " << (Chance(50) ? Float() : FloatImmediate()) << "\n";
    } else {
      // Includes band and bor, which do nothing in f form, so a move in front of them must not be
      // merged in.
      const std::string op = Pick(kBinary);
      const std::string source = Chance(50) ? Float() : FloatImmediate();
      if (Chance(50)) out_ << op << " " << Float() << " " << source << "\n";
      else out_ << op << " " << Float() << " " << Float() << " " << source << "\n";
    }
  }

  void Move() {
    if (Chance(25)) {
      const std::string a = Float(), b = Float();
      out_ << "set " << a << " " << (Chance(30) ? FloatImmediate() : b) << "\n";
      // After set a b this copy changes nothing; after an immediate it offers a constant to
      // propagate.
      if (Chance(30)) out_ << "set " << b << " " << a << "\n";
      return;
    }
    const char t = IntegerType();
    const std::string a = Integer(t), b = Integer(t);
    switch (Below(4)) {
      case 0: out_ << "set " << a << " " << IntegerImmediate(t) << "\n"; break;
      case 1: out_ << "set " << a << " " << b << "\nset " << b << " " << a << "\n"; break;
      case 2: out_ << "set " << a << " " << a << "\n"; break;
      default: out_ << "set " << a << " " << b << "\n"; break;
    }
  }

  void Conversion() {
    const char t = IntegerType();
    // Built without a type letter because a conversion names both registers by the integer type,
    // even the one from the float bank.
    const std::string v = "[v" + std::to_string(Below(kIntegerRegisters)) + "]";
    const std::string f = "[f" + std::to_string(Below(kFloatRegisters)) + "]";
    switch (Below(4)) {
      case 0: out_ << (Chance(50) ? "itf " : "fti ") << t << v << "\n"; break;         // in place, integer bank
      case 1: out_ << "itf " << t << f << " " << t << v << "\n"; break;                // integer to float
      case 2: out_ << "fti " << t << v << " " << t << f << "\n"; break;                // float to integer
      default: out_ << "itf " << t << v << "\nfti " << t << v << "\n"; break;
    }
  }

  // The pop follows with no jump or call between, so the stack depth is the same afterwards. Its
  // register is drawn separately and need not be the one pushed.
  void StackPair() {
    const char t = IntegerType();
    out_ << "push " << (Chance(70) ? Integer(t) : IntegerImmediate(t)) << "\n";
    if (Chance(50)) IntegerArithmetic();
    out_ << "pop " << Integer(t) << "\n";
  }

  void ArrayAccess() {
    // The index runs from 0 to 7, within the array that h holds.
    out_ << (Chance(50) ? "aset" : "aget") << " u[h] " << Integer('u') << " " << Below(kArrayLength) << "\n";
  }

  void Expression() {
    static constexpr std::array kOperators = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>", "<", "==", "&&", "||"};
    const std::string target = "u[v" + std::to_string(Below(kIntegerRegisters)) + "]";
    // The middle operand is a register or a number from 0 to 8. Operators are drawn independently,
    // so precedence varies.
    out_ << "{" << target << " = " << Integer('u') << " " << Pick(kOperators) << " "
         << (Chance(50) ? Integer('u') : std::to_string(Below(9))) << " " << Pick(kOperators) << " " << Integer('u')
         << "}\n";
  }

  // Each out gets its own siop, since the statements before it may have left a different one.
  void Print() {
    if (Chance(70)) {
      const char t = IntegerType();
      out_ << "siop " << (t == 'u' ? 0 : 1) << "\nout " << Integer(t);
      if (Chance(50)) out_ << " " << Integer(t);
      out_ << "\n";
    } else {
      out_ << "siop 2\nout " << Float() << "\n";
    }
  }

  std::mt19937 random_;
  std::ostringstream out_;
  // Counts up over the whole program and is read before a nested block is written, so label names
  // stay distinct.
  int labels_ = 0;
  int procedures_ = 0;
};

}  // namespace

std::string GenerateProgram(uint32_t seed) { return Generator(seed).Program(); }

}  // namespace orbel_optimizer_tests
