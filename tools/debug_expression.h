// The expressions of `print`, `display`, `watch`, `condition`, `set var` and
// `x` in the debugger (and the debug adapter's evaluate): registers,
// variables, numbers, `$pc`, array elements through a handle, and the
// operators of brace expressions, computed by their rules: one type for the
// whole expression, the type of its first operand; integer results wrap at
// 32 bits; division by zero and the shifts behave as the instructions do.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orbeltool {

// A register named by an expression: its number and the letter it is read
// with ('u', 'i', 'f', or 0 for a bare name, whose letters the program's
// use decides).
struct RegisterReference {
  uint32_t number = 0;
  char letter = 0;
};

// What an expression can see of the stopped program.
struct ExpressionScope {
  // The register of a variable name, or nullopt.
  std::function<std::optional<uint32_t>(const std::string &)> variable;
  // Whether a variable name is one the optimizer removed, and whether a
  // variable's register does not hold its value at the pc (both: shown as
  // optimized out).
  std::function<bool(const std::string &)> removed;
  std::function<bool(uint32_t)> unavailable;
  // The letter a bare variable name of that register is read with.
  std::function<char(uint32_t)> letterOf;
  // A register's bits, or nullopt outside the register file.
  std::function<std::optional<uint32_t>(uint32_t)> readRegister;
  // An array element, or nullopt for a dead handle or an index past the end.
  std::function<std::optional<uint32_t>(uint32_t handle, uint32_t index)> readElement;
  // The address of a label or procedure, or nullopt.
  std::function<std::optional<uint32_t>(const std::string &)> label;
  uint32_t pc = 0;
  uint32_t compareValue = 0;
};

struct ExpressionValue {
  char type = 'u';  // 'u', 'i' or 'f'
  uint32_t bits = 0;
  // A bare variable name or register alone: printed in every letter the
  // program uses it with.
  std::optional<uint32_t> wholeRegister;
  // `a[FIRST..LAST]`: the elements (`bits` is the first).
  std::vector<uint32_t> elements;
  uint32_t firstIndex = 0;
  bool range = false;
};

struct ExpressionResult {
  std::optional<ExpressionValue> value;
  std::string error;  // why not, when there is no value
};

ExpressionResult EvaluateExpression(const std::string &text, const ExpressionScope &scope);

// The target and value of `set var TARGET = EXPRESSION`: the value computed
// in the target's type (a bare name: its letter).
struct Assignment {
  std::optional<RegisterReference> target;
  ExpressionValue value;
  std::string error;
};
Assignment EvaluateAssignment(const std::string &text, const ExpressionScope &scope);

}  // namespace orbeltool
