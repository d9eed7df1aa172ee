// Random unsigned and signed expressions, printed with only the parentheses that the
// precedence table needs, compiled and run; each value must match the
// expression tree evaluated here. This checks precedence and grouping,
// temporary reuse, comparison and call result registers, and saved
// temporaries across calls in combinations no hand-written case lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime_host.h"

namespace {

int32_t S(uint32_t bits) { return static_cast<int32_t>(bits); }
uint32_t B(int64_t value) { return static_cast<uint32_t>(value); }

struct BinaryOperator {
  const char *text;
  int precedence;  // larger binds tighter; all these group left to right
  uint32_t (*apply)(uint32_t, uint32_t);
  // The operator on signed integers where it gives other bits than on
  // unsigned ones (the bitwise and logical ones give the same); else null.
  uint32_t (*applySigned)(uint32_t, uint32_t) = nullptr;
};

const BinaryOperator kBinary[] = {
    {"*", 230, [](uint32_t a, uint32_t b) { return a * b; }},
    // The right operand of "/" and "%" is a non-zero literal.
    {"/", 230, [](uint32_t a, uint32_t b) { return a / b; }, [](uint32_t a, uint32_t b) { return B(S(a) / S(b)); }},
    {"%", 230, [](uint32_t a, uint32_t b) { return a % b; }, [](uint32_t a, uint32_t b) { return B(S(a) % S(b)); }},
    {"+", 229, [](uint32_t a, uint32_t b) { return a + b; }},
    {"-", 229, [](uint32_t a, uint32_t b) { return a - b; }},
    {"<<", 228, [](uint32_t a, uint32_t b) { return a << (b % 32); }},
    {">>", 228, [](uint32_t a, uint32_t b) { return a >> (b % 32); },
     [](uint32_t a, uint32_t b) { return B(S(a) >> (b % 32)); }},
    {"<", 227, [](uint32_t a, uint32_t b) { return uint32_t{a < b}; },
     [](uint32_t a, uint32_t b) { return uint32_t{S(a) < S(b)}; }},
    {">", 227, [](uint32_t a, uint32_t b) { return uint32_t{a > b}; },
     [](uint32_t a, uint32_t b) { return uint32_t{S(a) > S(b)}; }},
    {"<=", 227, [](uint32_t a, uint32_t b) { return uint32_t{a <= b}; },
     [](uint32_t a, uint32_t b) { return uint32_t{S(a) <= S(b)}; }},
    {">=", 227, [](uint32_t a, uint32_t b) { return uint32_t{a >= b}; },
     [](uint32_t a, uint32_t b) { return uint32_t{S(a) >= S(b)}; }},
    {"==", 226, [](uint32_t a, uint32_t b) { return uint32_t{a == b}; }},
    {"!=", 226, [](uint32_t a, uint32_t b) { return uint32_t{a != b}; }},
    {"&", 225, [](uint32_t a, uint32_t b) { return a & b; }},
    {"^", 225, [](uint32_t a, uint32_t b) { return a ^ b; }},
    {"|", 224, [](uint32_t a, uint32_t b) { return a | b; }},
    {"&&", 223, [](uint32_t a, uint32_t b) { return uint32_t{a != 0 && b != 0}; }},
    {"^^", 222, [](uint32_t a, uint32_t b) { return uint32_t{(a != 0) != (b != 0)}; }},
    {"||", 221, [](uint32_t a, uint32_t b) { return uint32_t{a != 0 || b != 0}; }},
};

constexpr int kLeafPrecedence = 1000;
constexpr int kUnaryPrecedence = 231;

// An expression tree node: its text (with the parentheses it needs inside
// it), its precedence as an operand of a larger expression, and its value.
struct Node {
  std::string text;
  int precedence;
  uint32_t value;
};

class ExpressionMaker {
 public:
  // `letter` is "u" or "i"; signed expressions also use unary minus.
  ExpressionMaker(uint32_t seed, const uint32_t (&variables)[3], char letter)
      : random_(seed), variables_(variables), letter_(letter) {}

  Node Make(int depth) {
    int kind = depth <= 0 ? Pick(3) : Pick(9);
    if (kind == 0) return Literal();
    if (kind <= 2) {
      int v = Pick(3);
      return {std::string(1, letter_) + "[" + "abc"[v] + "]", kLeafPrecedence, variables_[v]};
    }
    if (kind == 3) {  // unary "!" or "~"
      Node operand = Make(depth - 1);
      bool logical = Pick(2) == 0;
      return {std::string(logical ? "!" : "~") + Wrap(operand, operand.precedence < kUnaryPrecedence), kUnaryPrecedence,
              logical ? uint32_t{operand.value == 0} : ~operand.value};
    }
    if (kind == 4) {  // dbl(x) = 2x, diff(x, y) = x - y
      Node first = Make(depth - 1);
      if (Pick(2) == 0) return {"dbl(" + first.text + ")", kLeafPrecedence, first.value * 2};
      Node second = Make(depth - 1);
      return {"diff(" + first.text + ", " + second.text + ")", kLeafPrecedence, first.value - second.value};
    }
    const BinaryOperator &op = kBinary[Pick(std::size(kBinary))];
    const auto apply = letter_ == 'i' && op.applySigned ? op.applySigned : op.apply;
    Node left = Make(depth - 1);
    bool divides = op.text[0] == '/' || op.text[0] == '%';
    Node right = divides ? Node{std::to_string(1 + Pick(9)), kLeafPrecedence, 0} : Make(depth - 1);
    if (divides) right.value = static_cast<uint32_t>(std::stoul(right.text));
    // A unary minus is only unary after an operator (not after "(" or ","),
    // so it goes on a right operand that is a leaf.
    if (letter_ == 'i' && !divides && right.precedence == kLeafPrecedence && right.text.find('(') == std::string::npos &&
        Pick(3) == 0)
      right = {"-" + right.text, kUnaryPrecedence, 0u - right.value};
    return {Wrap(left, left.precedence < op.precedence) + " " + op.text + " " +
                Wrap(right, right.precedence <= op.precedence),
            op.precedence, apply(left.value, right.value)};
  }

 private:
  int Pick(size_t count) { return static_cast<int>(std::uniform_int_distribution<size_t>(0, count - 1)(random_)); }
  Node Literal() {
    // Signed literals stay below 2^31: larger decimal numbers are not signed literals.
    uint32_t large = static_cast<uint32_t>(random_()) >> (letter_ == 'i' ? 1 : 0);
    uint32_t value = Pick(4) == 0 ? large : static_cast<uint32_t>(Pick(20));
    return {std::to_string(value), kLeafPrecedence, value};
  }
  static std::string Wrap(const Node &node, bool parenthesize) {
    return parenthesize ? "(" + node.text + ")" : node.text;
  }

  std::mt19937 random_;
  const uint32_t (&variables_)[3];
  char letter_;
};

// Twelve programs of sixty statements each; `letter` "u" or "i". Values are
// printed through port 0 (unsigned) or 1 (signed).
void CheckRandomPrograms(char letter) {
  const std::string l(1, letter);
  const std::string procedures =
      "jmp l[main]\n"
      "proc dbl {[p]}\npush {" + l + "[p] * 2}\nret 0\n"
      "proc diff {[x1], [y1]}\npush {" + l + "[x1] - " + l + "[y1]}\nret 0\n"
      "main:\nvar {[a], [b], [c], [r], [s]}\nsiop " + (letter == 'i' ? "1" : "0") + "\n";
  auto shown = [&](uint32_t value) { return letter == 'i' ? std::to_string(S(value)) : std::to_string(value); };
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 setup(seed);
    const uint32_t variables[3] = {static_cast<uint32_t>(setup() % 50), static_cast<uint32_t>(setup() % 50),
                                   static_cast<uint32_t>(setup() >> 1)};
    ExpressionMaker maker(seed, variables, letter);
    std::string source = procedures;
    for (int v = 0; v < 3; ++v) source += "set " + l + "[" + "abc"[v] + "] " + std::to_string(variables[v]) + "\n";
    std::vector<std::string> expected;
    for (int i = 0; i < 60; ++i) {
      Node first = maker.Make(4);
      Node second = maker.Make(3);
      // As a statement, and as two braced operands of one instruction (the
      // second operand's calls save the first one's result). An expression
      // takes its type from its first operand, so each starts with a register.
      source += "{" + l + "[r] = " + first.text + "}\nout " + l + "[r]\nout {" + l + "[s] = " + second.text + "} {" + l +
                "[a] * 0 + (" + first.text + ")}\n";
      expected.push_back(shown(first.value));
      expected.push_back(shown(second.value) + " " + shown(first.value));
    }
    EXPECT_EQ(orbel_expression_host::CompileAndRun(source, false), expected) << "seed " << seed << "\n" << source;
    EXPECT_EQ(orbel_expression_host::CompileAndRun(source, true), expected) << "optimized, seed " << seed;
  }
}

TEST(ExpressionOracle, UnsignedExpressionsMatchTheirTrees) { CheckRandomPrograms('u'); }
TEST(ExpressionOracle, SignedExpressionsMatchTheirTrees) { CheckRandomPrograms('i'); }

}  // namespace
