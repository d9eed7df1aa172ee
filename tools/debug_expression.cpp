/*
 * Parses a line of debugger input into a tree of nodes, then computes the tree as 32-bit words.
 * Names become register numbers or label addresses while parsing, through the ExpressionScope;
 * register and array contents are read only during evaluation. Evaluation takes one type letter
 * from the leftmost operand and passes it down the tree, where it decides how the raw bits are
 * read. Both phases report failure by throwing, and the two entry points at the end turn
 * SyntaxError and EvaluationError into the error text of their result. An assignment is only
 * worked out here: its target and bits go back to the caller, and no register is written.
 */
#include "debug_expression.h"

#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace orbeltool {

namespace {

// One tagged struct serves all kinds of node; the notes beside the fields say which kinds use
// them. Parentheses leave no node of their own, so `(x)` and `x` give the same tree.
struct Node {
  enum Kind { Number, Register, Pc, Compared, Label, Unary, Binary, Element } kind = Number;
  std::string op;              // Unary, Binary
  uint64_t integer = 0;        // Number (integer)
  double real = 0;             // Number (float)
  bool isFloat = false;        // Number
  // A letter of 0 means that none was written, and the scope's letterOf then decides the type.
  RegisterReference reference;  // Register
  uint32_t address = 0;        // Label
  std::unique_ptr<Node> left, right;  // Unary: left; Binary, Element: both
};

using NodePtr = std::unique_ptr<Node>;

struct SyntaxError {
  std::string message;
};

// The cast matters: isalpha and isalnum are undefined for negative values, which a plain char can
// hold for bytes above 127.
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Binary operators, loosest level first (as the brace expressions bind them).
const std::vector<std::vector<std::string>> kLevels = {
    {"||"}, {"^^"}, {"&&"}, {"|"}, {"&", "^"}, {"==", "!="}, {"<=", ">=", "<", ">"}, {">>", "<<"}, {"+", "-"},
    {"*", "/", "%"},
};

// Recursive descent over one string. The parser keeps references to the text and the scope, so
// both must outlive it. Parsing stops at the first token that does not fit, which is why callers
// check AtEnd afterwards.
class Parser {
 public:
  Parser(const std::string &text, const ExpressionScope &scope) : text_(text), scope_(scope) {}

  NodePtr Expression() {
    // Parentheses and brackets nest by recursion: a bound keeps a hostile
    // line from exhausting the stack.
    if (++depth_ > kMaxNesting) Fail("expression nested too deeply");
    // Level 0 is the loosest, so the whole operator table applies anew inside each parenthesis or
    // bracket.
    NodePtr node = Level(0);
    --depth_;
    return node;
  }
  // The `a[FIRST..LAST]` at the end of a print, when there is one: parses
  // the base and the bounds.
  bool AtEnd() {
    SkipBlanks();
    return at_ == text_.size();
  }
  // Consumes the token if it comes next. Blanks before it are skipped even when it does not match,
  // which does no harm as blanks only separate tokens.
  bool Take(const std::string &token) {
    SkipBlanks();
    if (text_.compare(at_, token.size(), token) != 0) return false;
    // "<" is not the start of "<<" or "<=", nor "|" of "||", ...
    if (token.size() == 1 && at_ + 1 < text_.size()) {
      const char next = text_[at_ + 1];
      // In `a || b` the tighter `|` level looks first. Without this test it would take one bar and
      // then find no operand at the second; refusing leaves `||` to level 0.
      if (std::string("<>|&^=").find(token[0]) != std::string::npos && next == token[0]) return false;
      if ((token == "<" || token == ">" || token == "!" || token == "=") && next == '=') return false;
    }
    at_ += token.size();
    return true;
  }
  [[noreturn]] void Fail(const std::string &what) {
    throw SyntaxError{what + (at_ < text_.size() ? " at '" + text_.substr(at_) + "'" : " at the end")};
  }
  size_t at() const { return at_; }
  // Wraps the node in one Element per bracket pair, so `a[1][2]` is element 2 of the array whose
  // handle is stored in `a[1]`. With a range allowed, `a[2..5]` returns the element node for 2 and
  // hands 5 out through rangeEnd. It returns at once there, so no further bracket can follow a
  // range.
  NodePtr Postfix(NodePtr node, bool allowRange, NodePtr *rangeEnd) {
    while (Take("[")) {
      auto element = std::make_unique<Node>();
      element->kind = Node::Element;
      element->left = std::move(node);
      element->right = Expression();
      if (allowRange && rangeEnd && Take("..")) {
        *rangeEnd = Expression();
        if (!Take("]")) Fail("']' expected");
        return element;
      }
      if (!Take("]")) Fail("']' expected");
      node = std::move(element);
    }
    return node;
  }
  // Operands met inside an expression use the defaults, so a range is accepted only when
  // EvaluateExpression calls this directly.
  NodePtr Primary(bool allowRange = false, NodePtr *rangeEnd = nullptr) {
    SkipBlanks();
    if (at_ >= text_.size()) Fail("an operand expected");
    const char c = text_[at_];
    if (c == '(') {
      ++at_;
      NodePtr inner = Expression();
      if (!Take(")")) Fail("')' expected");
      return Postfix(std::move(inner), allowRange, rangeEnd);
    }
    // `$pc` and `$cmp` must be tested before numbers, because `$` also starts a hexadecimal number
    // and `$c` alone is 12. The check on the following character keeps longer names from matching.
    if (c == '$' && text_.compare(at_, 3, "$pc") == 0 && !IsNameCharAt(at_ + 3)) {
      at_ += 3;
      auto node = std::make_unique<Node>();
      node->kind = Node::Pc;
      return node;
    }
    if (c == '$' && text_.compare(at_, 4, "$cmp") == 0 && !IsNameCharAt(at_ + 4)) {
      at_ += 4;
      auto node = std::make_unique<Node>();
      node->kind = Node::Compared;
      return node;
    }
    // A `%` here is a binary prefix, since an operand is due; after an operand, Level takes it as
    // the remainder. So `7 % %11` is 7 mod 3, which is 1.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '$' || c == '%') return Number();
    char letter = 0;
    // The bracket must follow the letter directly: `f[x]` reads variable x as a float, while `f
    // [x]` is element x of a variable named f.
    if ((c == 'u' || c == 'i' || c == 'f') && at_ + 1 < text_.size() && text_[at_ + 1] == '[') {
      letter = c;
      ++at_;
    }
    if (text_[at_] == '[') {
      ++at_;
      SkipBlanks();
      std::string name = Name();
      if (name.empty()) Fail("a variable name expected");
      if (!Take("]")) Fail("']' expected");
      auto node = RegisterNode(name);
      // Plain `[x]` counts as unsigned whatever letter the scope has for x. The letter set here
      // also keeps the result from being marked as a whole register.
      node->reference.letter = letter ? letter : 'u';
      return Postfix(std::move(node), allowRange, rangeEnd);
    }
    std::string name = Name();
    if (name.empty()) Fail("an operand expected");
    auto node = RegisterNode(name);
    return Postfix(std::move(node), allowRange, rangeEnd);
  }

 private:
  bool IsNameCharAt(size_t k) const { return k < text_.size() && IsNameChar(text_[k]); }
  void SkipBlanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  // Returns an empty string, with the position unmoved, when no name starts here; callers must
  // test for that.
  std::string Name() {
    size_t begin = at_;
    if (at_ < text_.size() && IsNameStart(text_[at_]))
      while (at_ < text_.size() && IsNameChar(text_[at_])) ++at_;
    return text_.substr(begin, at_ - begin);
  }
  // A variable name, rN for register N, or a label's address.
  NodePtr RegisterNode(const std::string &name) {
    // The order of lookups is the rule for clashes: a variable named r5 hides register 5, and a
    // register hides a label of the same name. Of the scope's callbacks, unavailable, removed and
    // label may be left empty, but variable is called without a test.
    auto node = std::make_unique<Node>();
    node->kind = Node::Register;
    if (std::optional<uint32_t> number = scope_.variable(name)) {
      if (scope_.unavailable && scope_.unavailable(*number)) throw SyntaxError{name + " is optimized out here"};
      node->reference.number = *number;
      return node;
    }
    if (scope_.removed && scope_.removed(name)) throw SyntaxError{name + " is optimized out"};
    if (name.size() > 1 && name[0] == 'r' && name.find_first_not_of("0123456789", 1) == std::string::npos) {
      uint32_t number = 0;
      auto result = std::from_chars(name.data() + 1, name.data() + name.size(), number);
      // A number too large for 32 bits, as in r99999999999, falls through to the label lookup.
      // Whether a register that parses really exists is only found out when it is read.
      if (result.ec == std::errc()) {
        node->reference.number = number;
        return node;
      }
    }
    if (std::optional<uint32_t> address = scope_.label ? scope_.label(name) : std::nullopt) {
      node->kind = Node::Label;
      node->address = *address;
      return node;
    }
    throw SyntaxError{"no variable '" + name + "'"};
  }
  NodePtr Number() {
    auto node = std::make_unique<Node>();
    int base = 10;
    size_t begin = at_;
    if (text_[at_] == '$') base = 16, ++at_;
    else if (text_[at_] == '%') base = 2, ++at_;
    else if (text_.compare(at_, 2, "0x") == 0 || text_.compare(at_, 2, "0X") == 0) base = 16, at_ += 2;
    size_t digits = at_;
    while (at_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
    if (base == 10) {
      // A float: digits, a point and digits, and an exponent.
      size_t end = at_;
      while (end < text_.size() && std::isdigit(static_cast<unsigned char>(text_[end]))) ++end;
      at_ = digits;
      while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
      bool isFloat = false;
      // The point needs a digit after it, so that in `a[1..3]` the number ends at 1 and the two
      // points are left for Postfix.
      if (at_ + 1 < text_.size() && text_[at_] == '.' && std::isdigit(static_cast<unsigned char>(text_[at_ + 1]))) {
        isFloat = true;
        ++at_;
        while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
      }
      if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
        size_t exponent = at_ + 1;
        if (exponent < text_.size() && (text_[exponent] == '+' || text_[exponent] == '-')) ++exponent;
        // An `e` without digits is not consumed, so `1e` ends after the 1 and is refused below
        // because a name character follows.
        if (exponent < text_.size() && std::isdigit(static_cast<unsigned char>(text_[exponent]))) {
          isFloat = true;
          at_ = exponent;
          while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
        }
      }
      (void)end;
      if (isFloat) {
        node->isFloat = true;
        // The copy gives strtod a terminated string holding just this number.
        node->real = std::strtod(text_.substr(begin, at_ - begin).c_str(), nullptr);
        return node;
      }
    }
    if (at_ == digits || IsNameCharAt(at_)) Fail("a number expected");
    auto result = std::from_chars(text_.data() + digits, text_.data() + at_, node->integer, base);
    // The 64-bit field lets a value such as 4294967296 parse first and then be refused, instead of
    // wrapping to 0.
    if (result.ec != std::errc() || node->integer > UINT32_MAX) Fail("a 32-bit number expected");
    return node;
  }
  NodePtr UnaryExpression() {
    if (++unaryDepth_ > kMaxNesting) Fail("too many unary operators");
    // Lowers the count on each way out, by return or by exception.
    struct Leave {
      int &depth;
      ~Leave() { --depth; }
    } leave{unaryDepth_};
    for (const char *op : {"-", "+", "!", "~"}) {
      if (std::string(op) == "-" && text_.compare(at_, 2, "--") == 0) continue;
      if (Take(op)) {
        auto node = std::make_unique<Node>();
        node->kind = Node::Unary;
        node->op = op;
        // Recursing allows chains such as `!~x`, applied from the right. Primary has already taken
        // any brackets, so `-a[1]` negates the element.
        node->left = UnaryExpression();
        return node;
      }
    }
    return Primary();
  }
  // Parses one level of kLevels and, through recursion, the tighter ones. The right operand comes
  // from the next level and the loop folds to the left, so `10 - 4 - 3` becomes (10 - 4) - 3,
  // which is 3.
  NodePtr Level(size_t level) {
    if (level == kLevels.size()) return UnaryExpression();
    NodePtr left = Level(level + 1);
    for (;;) {
      bool found = false;
      for (const std::string &op : kLevels[level]) {
        // ".." ends a range; it is no operator.
        if (!Take(op)) continue;
        auto node = std::make_unique<Node>();
        node->kind = Node::Binary;
        node->op = op;
        node->left = std::move(left);
        node->right = Level(level + 1);
        left = std::move(node);
        found = true;
        break;
      }
      if (!found) return left;
    }
  }

  static constexpr int kMaxNesting = 200;
  const std::string &text_;
  const ExpressionScope &scope_;
  size_t at_ = 0;
  int depth_ = 0;
  int unaryDepth_ = 0;
};

// Raised once the text has parsed. It is separate from SyntaxError because the first attempt in
// EvaluateExpression discards syntax errors only.
struct EvaluationError {
  std::string message;
};

// The type of an expression: that of its first operand.
char TypeOf(const Node &node, const ExpressionScope &scope) {
  switch (node.kind) {
    case Node::Number: return node.isFloat ? 'f' : 'u';
    case Node::Register:
      return node.reference.letter ? node.reference.letter : scope.letterOf(node.reference.number);
    case Node::Unary:
    case Node::Binary:
    // An element takes the letter of its array variable, so the elements of `f[a][0]` are read as
    // floats.
    case Node::Element: return TypeOf(*node.left, scope);
    default: return 'u';
  }
}

// Reinterprets the bits and converts nothing: the word 1 becomes a tiny denormal, not 1.0.
float AsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t FromFloat(float value) { return std::bit_cast<uint32_t>(value); }

uint32_t ReadRegister(const ExpressionScope &scope, uint32_t number) {
  std::optional<uint32_t> value = scope.readRegister(number);
  if (!value) throw EvaluationError{"register " + std::to_string(number) + " is beyond the register file"};
  return *value;
}

uint32_t Evaluate(const Node &node, char type, const ExpressionScope &scope);

// The index is a parameter so that a range can ask for one element after another from the same
// node, whose own right side is then ignored.
uint32_t Element(const Node &node, char type, const ExpressionScope &scope, uint32_t index) {
  const uint32_t handle = Evaluate(*node.left, TypeOf(*node.left, scope), scope);
  (void)type;
  std::optional<uint32_t> value = scope.readElement(handle, index);
  if (!value)
    throw EvaluationError{"no element " + std::to_string(index) + " in the array with handle " +
                          std::to_string(handle)};
  return *value;
}

// An index is evaluated under its own type, apart from the expression around it, so `f[a][i]` can
// use an integer i. A negative index wraps: -1 asks for element 4294967295.
uint32_t Index(const Node &node, const ExpressionScope &scope) {
  const char type = TypeOf(node, scope);
  const uint32_t bits = Evaluate(node, type, scope);
  if (type != 'f') return bits;
  throw EvaluationError{"an array index is an integer"};
}

uint32_t Truth(bool value, char type) { return type == 'f' ? FromFloat(value ? 1.0f : 0.0f) : value ? 1 : 0; }

// The float comparison makes -0.0 false although its bits are not zero, and NaN true.
bool IsTrue(uint32_t bits, char type) { return type == 'f' ? AsFloat(bits) != 0.0f : bits != 0; }

uint32_t Apply(const std::string &op, uint32_t a, uint32_t b, char type) {
  if (op == "&&") return Truth(IsTrue(a, type) && IsTrue(b, type), type);
  if (op == "||") return Truth(IsTrue(a, type) || IsTrue(b, type), type);
  if (op == "^^") return Truth(IsTrue(a, type) != IsTrue(b, type), type);
  // The bitwise operators come before the float branch and work on raw bits for all types. In
  // `f[x] & 1` the 1 has already become 1.0, so the mask is 0x3F800000.
  if (op == "&") return a & b;
  if (op == "|") return a | b;
  if (op == "^") return a ^ b;
  if (type == 'f') {
    const float x = AsFloat(a), y = AsFloat(b);
    if (op == "+") return FromFloat(x + y);
    if (op == "-") return FromFloat(x - y);
    if (op == "*") return FromFloat(x * y);
    if (op == "/") return FromFloat(x / y);
    if (op == "%") return a;  // mod does nothing to a float
    if (op == "==") return Truth(x == y, type);
    if (op == "!=") return Truth(x != y, type);
    if (op == "<") return Truth(x < y, type);
    if (op == ">") return Truth(x > y, type);
    if (op == "<=") return Truth(x <= y, type);
    if (op == ">=") return Truth(x >= y, type);
    // Of the parser's operators, only the shifts get this far with a float type.
    throw EvaluationError{"'" + op + "' is not defined for float values"};
  }
  const bool sign = type == 'i';
  const int32_t x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
  // Unsigned arithmetic serves both integer types: it gives the same bits as two's complement, and
  // its overflow wraps where signed overflow would be undefined.
  if (op == "+") return a + b;
  if (op == "-") return a - b;
  if (op == "*") return a * b;
  if (op == "/") {
    // Division by zero yields all ones, which is -1 when signed, and the remainder below yields
    // the dividend; neither is an error.
    if (b == 0) return UINT32_MAX;
    // INT32_MIN / -1 does not fit in 32 bits and is undefined in C++, so the dividend is returned.
    // The remainder needs the same care for -1.
    if (sign) return x == INT32_MIN && y == -1 ? a : static_cast<uint32_t>(x / y);
    return a / b;
  }
  if (op == "%") {
    if (b == 0) return a;
    if (sign) return y == -1 ? 0 : static_cast<uint32_t>(x % y);
    return a % b;
  }
  // Shift counts are taken modulo 32, so `1 << 33` is 2; C++ leaves larger counts undefined. Right
  // shifts copy the sign bit for type i only: -8 >> 1 is -4.
  if (op == "<<") return a << (b & 31);
  if (op == ">>") return sign ? static_cast<uint32_t>(x >> (b & 31)) : a >> (b & 31);
  if (op == "==") return a == b;
  if (op == "!=") return a != b;
  if (op == "<") return sign ? x < y : a < b;
  if (op == ">") return sign ? x > y : a > b;
  if (op == "<=") return sign ? x <= y : a <= b;
  if (op == ">=") return sign ? x >= y : a >= b;
  throw EvaluationError{"unknown operator '" + op + "'"};
}

uint32_t Evaluate(const Node &node, char type, const ExpressionScope &scope) {
  switch (node.kind) {
    case Node::Number:
      // Literals adapt to the expression: `f[x] + 1` adds 1.0. The reverse is refused, so `1 +
      // 2.5` fails because the leading 1 makes it unsigned. Registers are never converted; their
      // bits are simply read as the type in force.
      if (type == 'f') return FromFloat(node.isFloat ? static_cast<float>(node.real) : static_cast<float>(node.integer));
      if (node.isFloat) throw EvaluationError{"a float number in a " + std::string(1, type) + " expression"};
      return static_cast<uint32_t>(node.integer);
    case Node::Register: return ReadRegister(scope, node.reference.number);
    case Node::Pc: return scope.pc;
    case Node::Compared: return scope.compareValue;
    case Node::Label: return node.address;
    case Node::Element: return Element(node, type, scope, Index(*node.right, scope));
    case Node::Unary: {
      const uint32_t value = Evaluate(*node.left, type, scope);
      if (node.op == "+") return value;
      if (node.op == "!") return Truth(!IsTrue(value, type), type);
      if (node.op == "~") return ~value;
      return type == 'f' ? FromFloat(-AsFloat(value)) : 0u - value;
    }
    case Node::Binary:
      // Both sides are evaluated before Apply runs, so `&&` and `||` do not short-circuit: `0 &&
      // a[99]` still fails if that element is missing. C++ does not fix which side goes first, so
      // when both fail either message may appear.
      return Apply(node.op, Evaluate(*node.left, type, scope), Evaluate(*node.right, type, scope), type);
  }
  return 0;
}

// Arrays longer than this are shown in part by a range.
constexpr uint32_t kMaxRange = 4096;

}  // namespace

ExpressionResult EvaluateExpression(const std::string &text, const ExpressionScope &scope) {
  ExpressionResult result;
  try {
    Parser parser(text, scope);
    NodePtr rangeEnd;
    // A range can only close the whole expression: try an operand with one
    // first, and fall back to a full expression.
    NodePtr node;
    try {
      node = parser.Primary(true, &rangeEnd);
    } catch (const SyntaxError &) {
      // The error is dropped because the full parse below starts again from the beginning and
      // reports its own; `-x`, for one, fails here and succeeds there. The reset is needed when
      // the closing bracket was missing: rangeEnd is then set while node is still null.
      rangeEnd.reset();
    }
    if (rangeEnd) {
      if (!parser.AtEnd()) parser.Fail("nothing may follow a range");
      const uint32_t first = Index(*node->right, scope), last = Index(*rangeEnd, scope);
      // Checked first so that the subtraction below cannot wrap. Both bounds are included: 0..4095
      // is the longest range from 0.
      if (last < first) throw EvaluationError{"the range ends before it starts"};
      if (last - first >= kMaxRange) throw EvaluationError{"a range shows at most 4096 elements"};
      ExpressionValue value;
      value.type = TypeOf(*node->left, scope);
      value.range = true;
      value.firstIndex = first;
      for (uint32_t index = first;; ++index) {
        value.elements.push_back(Element(*node, value.type, scope, index));
        // Testing after the read lets a range end at UINT32_MAX, where a condition of index <=
        // last would never turn false.
        if (index == last) break;
      }
      value.bits = value.elements.front();
      // Set only once all elements are read, so one missing element gives an error and no partial
      // range.
      result.value = value;
      return result;
    }
    Parser whole(text, scope);
    node = whole.Expression();
    if (!whole.AtEnd()) whole.Fail("an operator expected");
    ExpressionValue value;
    value.type = TypeOf(*node, scope);
    value.bits = Evaluate(*node, value.type, scope);
    // Holds for a bare name such as `x` or `r5`, but not for `u[x]` or `x + 0`.
    if (node->kind == Node::Register && node->reference.letter == 0) value.wholeRegister = node->reference.number;
    result.value = value;
  } catch (const SyntaxError &error) {
    result.error = error.message;
  } catch (const EvaluationError &error) {
    result.error = error.message;
  }
  return result;
}

Assignment EvaluateAssignment(const std::string &text, const ExpressionScope &scope) {
  Assignment assignment;
  size_t equals = std::string::npos;
  // Finds the first `=` that belongs to no `==`, `!=`, `<=` or `>=`. In `x = a == b` that is the
  // first one, while `x == 1` has none and gets the usage message.
  for (size_t k = 0; k < text.size(); ++k)
    if (text[k] == '=' && (k + 1 >= text.size() || text[k + 1] != '=') && (k == 0 || std::string("!<>=").find(text[k - 1]) == std::string::npos)) {
      equals = k;
      break;
    }
  if (equals == std::string::npos) {
    assignment.error = "say TARGET = VALUE";
    return assignment;
  }
  try {
    // Named, like valueText below, because the parser holds a reference and a temporary would be
    // gone before parsing began.
    const std::string targetText = text.substr(0, equals);
    Parser parser(targetText, scope);
    // Reads a single operand, so `x + 1 = 2` stops at the plus sign and is refused by the AtEnd
    // check.
    NodePtr target = parser.Primary();
    if (!parser.AtEnd()) parser.Fail("a register or variable expected");
    if (target->kind == Node::Element) throw EvaluationError{"array elements cannot be changed from the debugger"};
    if (target->kind != Node::Register) throw EvaluationError{"only registers and variables can be set"};
    RegisterReference reference = target->reference;
    if (reference.letter == 0) reference.letter = scope.letterOf(reference.number);
    ReadRegister(scope, reference.number);  // the target must exist
    const std::string valueText = text.substr(equals + 1);
    Parser valueParser(valueText, scope);
    NodePtr value = valueParser.Expression();
    if (!valueParser.AtEnd()) valueParser.Fail("an operator expected");
    assignment.value.type = reference.letter;
    // The target's letter, not the value's own, governs the evaluation: `f[x] = 1` yields the bits
    // of 1.0, and a float literal for an unsigned target is an error.
    assignment.value.bits = Evaluate(*value, reference.letter, scope);
    // Filled in last, so a value that fails to evaluate leaves the target unset.
    assignment.target = reference;
  } catch (const SyntaxError &error) {
    assignment.error = error.message;
  } catch (const EvaluationError &error) {
    assignment.error = error.message;
  }
  return assignment;
}

}  // namespace orbeltool
