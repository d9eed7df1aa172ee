// The encoding of one instruction, shared by the compiler, the runtime, the
// tools and the tests: the form codec and the single-instruction encoder and
// decoder. C++20, header-only (constexpr and inline), so each library that
// includes it keeps its own copy and no linked code is shared.
//
// API (namespace orbelisa):
//   enum class ValueType { U, I, F, None }       None: the one-operand label form
//   enum class OperandKind { Register, Label, Immediate }
//   struct Form { count, type, last }            count 0: the code is no form
//     .valid()  .KindOf(i)  .RegisterOperands()
//   FormCode(count, type, last) -> uint8_t       0 when no form has these
//   FormOf(code) -> Form
//   kFormCodes                                   all 22 form codes, ascending
//   FirstFormCode(count), FormsWith(count)       the forms of a count are
//                                                FirstFormCode(count) + 0 .. FormsWith(count) - 1
//   kMaxFormsPerCount                            9
//   LengthOf(count), CountOfLength(lengthByte)   8/12/16 <-> 1/2/3 (0: not a length)
//   struct Instruction { form, opcode, count, operands[3] }  .Length()
//   MakeInstruction(form, opcode, {operands})    count from the operand list (at most 3)
//   EncodeInstruction(instruction, out) -> bytes written (Length())
//   AppendInstruction(stream, instruction)
//   AppendInstruction(stream, form, opcode, {operands})
//   DecodeInstruction(p, bytesLeft, &instruction) -> DecodeStatus
//     Ok, TooShort (< 8 bytes left), BadLength (length byte not 8, 12, 16),
//     RunsPastEnd (the length runs past bytesLeft); reads no byte beyond bytesLeft
//   OperandOffset(i), LoadOperand(p, i), StoreLittle32(out, value)
//
// The layout: byte 0 the form, byte 1 the opcode, byte 2 the instruction's
// length in bytes (4 + 4 x operand count), byte 3 zero, then each operand
// as 32 bits, least significant byte first.
//
// The form byte gives the value type t (u 0, i 1, f 2) and the kind of the
// last operand; every other operand is a register of type t:
//   1 operand:  32 + t register, 35 label (no type), 36 + t immediate
//   2 operands: 64 + t register, 67 + t label, 70 + t immediate
//   3 operands: 128 + t register, 131 + t immediate (no label form)
// FormCode below is that rule; everything else here reads it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace orbelisa {

enum class ValueType : uint8_t { U, I, F, None };
enum class OperandKind : uint8_t { Register, Label, Immediate };

inline constexpr int kValueTypes = 3;  // u, i, f
inline constexpr int kMaxOperands = 3;

// The form byte of `count` operands of type `type` whose last is of kind
// `last`; 0 when there is no such form.
constexpr uint8_t FormCode(int count, ValueType type, OperandKind last) {
  const int t = static_cast<int>(type);
  if (last == OperandKind::Label && count == 1) return type == ValueType::None ? 35 : 0;
  if (type == ValueType::None) return 0;
  switch (count) {
    case 1: return static_cast<uint8_t>(last == OperandKind::Register ? 32 + t : 36 + t);
    case 2: return static_cast<uint8_t>(64 + 3 * static_cast<int>(last) + t);
    case 3:
      if (last == OperandKind::Label) return 0;
      return static_cast<uint8_t>(last == OperandKind::Register ? 128 + t : 131 + t);
    default: return 0;
  }
}

struct Form {
  uint8_t count = 0;  // operands, 1..3; 0 for a code that is no form
  ValueType type = ValueType::None;
  OperandKind last = OperandKind::Register;

  constexpr bool valid() const { return count != 0; }
  // The kind of operand i (0-based): every operand but the last is a register.
  constexpr OperandKind KindOf(int i) const { return i == count - 1 ? last : OperandKind::Register; }
  constexpr int RegisterOperands() const { return last == OperandKind::Register ? count : count - 1; }
};

namespace detail {
inline constexpr std::array<Form, 256> kForms = [] {
  std::array<Form, 256> forms{};
  for (int count = 1; count <= kMaxOperands; ++count)
    for (int kind = 0; kind < 3; ++kind)
      for (int type = 0; type <= kValueTypes; ++type) {
        const Form form{static_cast<uint8_t>(count), static_cast<ValueType>(type), static_cast<OperandKind>(kind)};
        if (const uint8_t code = FormCode(count, form.type, form.last)) forms[code] = form;
      }
  return forms;
}();
}  // namespace detail

constexpr Form FormOf(uint8_t code) { return detail::kForms[code]; }

// Every form code, ascending (the order of the dictionary's fields).
inline constexpr auto kFormCodes = [] {
  std::array<uint8_t, 22> codes{};
  size_t n = 0;
  for (int code = 0; code < 256; ++code)
    if (FormOf(static_cast<uint8_t>(code)).valid()) codes[n++] = static_cast<uint8_t>(code);
  return codes;
}();

// The forms of one operand count are consecutive codes.
constexpr uint8_t FirstFormCode(int count) {
  for (uint8_t code : kFormCodes)
    if (FormOf(code).count == count) return code;
  return 0;
}
constexpr int FormsWith(int count) {
  int n = 0;
  for (uint8_t code : kFormCodes) n += FormOf(code).count == count ? 1 : 0;
  return n;
}
inline constexpr int kMaxFormsPerCount = [] {
  int most = 0;
  for (int count = 1; count <= kMaxOperands; ++count) most = FormsWith(count) > most ? FormsWith(count) : most;
  return most;
}();

constexpr bool FormsOfACountAreConsecutive() {
  for (int count = 1; count <= kMaxOperands; ++count)
    for (int i = 0; i < FormsWith(count); ++i)
      if (FormOf(static_cast<uint8_t>(FirstFormCode(count) + i)).count != count) return false;
  return true;
}
static_assert(FormsOfACountAreConsecutive());
static_assert(kFormCodes.back() != 0, "every form code is listed");

// ---- One instruction ---------------------------------------------------------

constexpr uint8_t LengthOf(int count) { return static_cast<uint8_t>(4 + 4 * count); }
constexpr int CountOfLength(uint8_t length) {
  return length == 8 ? 1 : length == 12 ? 2 : length == 16 ? 3 : 0;
}
inline constexpr size_t kMaxInstructionLength = LengthOf(kMaxOperands);

// Where operand i (0-based) starts in the instruction.
constexpr size_t OperandOffset(int i) { return 4 + 4 * static_cast<size_t>(i); }

constexpr uint32_t LoadOperand(const uint8_t *p, int i) {
  const uint8_t *q = p + OperandOffset(i);
  return uint32_t{q[0]} | uint32_t{q[1]} << 8 | uint32_t{q[2]} << 16 | uint32_t{q[3]} << 24;
}
constexpr void StoreLittle32(uint8_t *out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

struct Instruction {
  uint8_t form = 0;
  uint8_t opcode = 0;
  uint8_t count = 0;  // operands, 1..3
  uint32_t operands[kMaxOperands] = {0, 0, 0};

  constexpr uint8_t Length() const { return LengthOf(count); }
};

constexpr Instruction MakeInstruction(uint8_t form, uint8_t opcode, std::initializer_list<uint32_t> operands) {
  Instruction instruction{form, opcode, 0, {0, 0, 0}};
  for (uint32_t value : operands) {
    if (instruction.count == kMaxOperands) break;
    instruction.operands[instruction.count++] = value;
  }
  return instruction;
}

// Writes the instruction's Length() bytes at out.
constexpr size_t EncodeInstruction(const Instruction &instruction, uint8_t *out) {
  out[0] = instruction.form;
  out[1] = instruction.opcode;
  out[2] = instruction.Length();
  out[3] = 0;
  for (int i = 0; i < instruction.count; ++i) StoreLittle32(out + OperandOffset(i), instruction.operands[i]);
  return instruction.Length();
}

inline void AppendInstruction(std::vector<uint8_t> &stream, const Instruction &instruction) {
  const size_t at = stream.size();
  stream.resize(at + instruction.Length());
  EncodeInstruction(instruction, stream.data() + at);
}
inline void AppendInstruction(std::vector<uint8_t> &stream, uint8_t form, uint8_t opcode,
                              std::initializer_list<uint32_t> operands) {
  AppendInstruction(stream, MakeInstruction(form, opcode, operands));
}

enum class DecodeStatus : uint8_t {
  Ok,
  TooShort,     // fewer than 8 bytes left
  BadLength,    // the length byte is not 8, 12 or 16
  RunsPastEnd,  // the length runs past the bytes left
};

// Decodes the instruction at p, of which `left` bytes may be read. The form
// and opcode are taken as they are: whether the runtime has a handler for
// them is the validator's question.
constexpr DecodeStatus DecodeInstruction(const uint8_t *p, size_t left, Instruction *out) {
  if (left < LengthOf(1)) return DecodeStatus::TooShort;
  const int count = CountOfLength(p[2]);
  if (count == 0) return DecodeStatus::BadLength;
  if (left < p[2]) return DecodeStatus::RunsPastEnd;
  out->form = p[0];
  out->opcode = p[1];
  out->count = static_cast<uint8_t>(count);
  for (int i = 0; i < kMaxOperands; ++i) out->operands[i] = i < count ? LoadOperand(p, i) : 0;
  return DecodeStatus::Ok;
}

}  // namespace orbelisa
