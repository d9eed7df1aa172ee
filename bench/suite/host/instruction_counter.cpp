#include "instruction_counter.h"

#include <zlib.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace suite {
namespace {

enum Opcode : uint8_t {
  kExit, kSet, kAdd, kSub, kDiv, kMul, kMod, kAnd, kOr, kXor, kNot, kBand, kBor, kBxor, kBnot,
  kShl, kShr, kPush, kPop, kInc, kDec, kItf, kFti, kJmp, kJe, kJne, kJg, kJl, kJng, kJnl,
  kCall, kRet, kCmp, kSiop, kIn, kOut, kAnew, kAset, kAget, kAfree,
};

enum class Type { U, I, F };
enum class Kind { Register, Label, Immediate, None };

uint32_t ReadWord(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
float AsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t FromFloat(float value) { return std::bit_cast<uint32_t>(value); }
int32_t AsSigned(uint32_t bits) { return static_cast<int32_t>(bits); }

struct Form {
  Type type = Type::U;
  Kind last = Kind::None;  // kind of the last operand (1-operand forms: of the only one)
  bool valid = false;
};

Form DecodeForm(uint8_t form, int operands) {
  Form f;
  if (operands == 1 && form >= 32 && form <= 38) {
    f.valid = true;
    if (form == 35) {
      f.last = Kind::Label;
    } else {
      f.type = Type(form < 35 ? form - 32 : form - 36);
      f.last = form < 35 ? Kind::Register : Kind::Immediate;
    }
  } else if (operands == 2 && form >= 64 && form <= 72) {
    f.valid = true;
    f.type = Type((form - 64) % 3);
    f.last = Kind((form - 64) / 3);
  } else if (operands == 3 && form >= 128 && form <= 133) {
    f.valid = true;
    f.type = Type((form - 128) % 3);
    f.last = (form - 128) / 3 == 0 ? Kind::Register : Kind::Immediate;
  }
  return f;
}

bool Truth(Type type, uint32_t bits) { return type == Type::F ? AsFloat(bits) != 0.0f : bits != 0; }
uint32_t TruthValue(Type type, bool value) { return type == Type::F ? FromFloat(value ? 1.0f : 0.0f) : value; }

// d = a op b for the binary arithmetic and logic instructions; nothing for
// the combinations that leave the destination unchanged.
std::optional<uint32_t> Binary(uint8_t opcode, Type type, uint32_t a, uint32_t b) {
  if (type == Type::F) {
    const float x = AsFloat(a), y = AsFloat(b);
    switch (opcode) {
      case kAdd: return FromFloat(x + y);
      case kSub: return FromFloat(x - y);
      case kMul: return FromFloat(x * y);
      case kDiv: return FromFloat(x / y);
      case kAnd: return TruthValue(type, x != 0.0f && y != 0.0f);
      case kOr: return TruthValue(type, x != 0.0f || y != 0.0f);
      case kXor: return TruthValue(type, (x != 0.0f) != (y != 0.0f));
      default: return std::nullopt;
    }
  }
  const bool isSigned = type == Type::I;
  switch (opcode) {
    case kAdd: return a + b;
    case kSub: return a - b;
    case kMul: return a * b;
    case kDiv:
      if (b == 0) return 0;
      if (isSigned) return AsSigned(a) == std::numeric_limits<int32_t>::min() && AsSigned(b) == -1 ? a : uint32_t(AsSigned(a) / AsSigned(b));
      return a / b;
    case kMod:
      if (b == 0) return 0;
      if (isSigned) return AsSigned(b) == -1 ? 0 : uint32_t(AsSigned(a) % AsSigned(b));
      return a % b;
    case kAnd: return TruthValue(type, a && b);
    case kOr: return TruthValue(type, a || b);
    case kXor: return TruthValue(type, (a != 0) != (b != 0));
    case kBand: return a & b;
    case kBor: return a | b;
    case kBxor: return a ^ b;
    case kShl: return a << (b & 31);
    case kShr: return isSigned ? uint32_t(AsSigned(a) >> (b & 31)) : a >> (b & 31);
    default: return std::nullopt;
  }
}

uint32_t IntToFloat(Type type, uint32_t bits) {
  return FromFloat(type == Type::I ? static_cast<float>(AsSigned(bits)) : static_cast<float>(bits));
}

uint32_t FloatToInt(Type type, uint32_t bits) {
  const float value = AsFloat(bits);
  if (type == Type::I) {
    if (std::isnan(value) || value >= 2147483648.0f || value < -2147483648.0f) return 0x80000000u;
    return static_cast<uint32_t>(static_cast<int32_t>(value));
  }
  if (std::isnan(value) || value >= 9223372036854775808.0f || value < -9223372036854775808.0f) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(value));
}

bool Jumps(uint8_t opcode, Type type, uint32_t v, uint32_t c) {
  if (type == Type::F) {
    const float x = AsFloat(v), y = AsFloat(c);
    switch (opcode) {
      case kJe: return x == y;
      case kJne: return !(x == y);
      case kJg: return x > y;
      case kJl: return x < y;
      case kJng: return x <= y;
      default: return x >= y;
    }
  }
  if (type == Type::I) {
    const int32_t x = AsSigned(v), y = AsSigned(c);
    switch (opcode) {
      case kJe: return x == y;
      case kJne: return x != y;
      case kJg: return x > y;
      case kJl: return x < y;
      case kJng: return x <= y;
      default: return x >= y;
    }
  }
  switch (opcode) {
    case kJe: return v == c;
    case kJne: return v != c;
    case kJg: return v > c;
    case kJl: return v < c;
    case kJng: return v <= c;
    default: return v >= c;
  }
}

struct Machine {
  std::vector<uint8_t> code;
  std::vector<uint32_t> registers;
  std::vector<uint32_t> callStack, dataStack;
  std::vector<std::vector<uint32_t>> arrays{{}};  // handle 0 is never given out
  std::vector<bool> arrayLive{false};
  uint32_t compareValue = 0, port = 0;
  std::string fault;

  uint32_t &Reg(uint32_t index) {
    if (index >= registers.size()) {
      fault = "register index out of range";
      static uint32_t scratch;
      return scratch;
    }
    return registers[index];
  }
  std::vector<uint32_t> *Array(uint32_t handle) {
    return handle < arrays.size() && arrayLive[handle] ? &arrays[handle] : nullptr;
  }
};

bool Unpack(const std::vector<uint8_t> &image, Machine &m, std::string &error) {
  if (image.size() < 9) return error = "image shorter than its header", false;
  const uint32_t registerCount = ReadWord(&image[1]);
  const uint32_t unpacked = ReadWord(&image[5]);
  if (registerCount > (16u << 20) || unpacked > (256u << 20)) return error = "image header out of range", false;
  m.registers.assign(registerCount > 255 ? registerCount : 255, 0);
  if (unpacked == 0) {
    m.code.assign(image.begin() + 9, image.end());
    return true;
  }
  m.code.resize(unpacked);
  uLongf length = unpacked;
  if (uncompress(m.code.data(), &length, image.data() + 9, image.size() - 9) != Z_OK || length != unpacked)
    return error = "payload does not inflate", false;
  return true;
}

}  // namespace

CountOutcome CountInstructions(const std::vector<uint8_t> &image, const std::vector<uint32_t> &parameters,
                               uint64_t stepLimit) {
  CountOutcome outcome;
  Machine m;
  if (!Unpack(image, m, outcome.error)) return outcome;
  size_t nextParameter = 0;
  const uint32_t codeSize = static_cast<uint32_t>(m.code.size());
  uint32_t pc = 0;
  while (pc != codeSize) {
    if (outcome.instructions == stepLimit) return outcome.error = "step limit reached", outcome;
    if (pc > codeSize || codeSize - pc < 8) return outcome.error = "pc outside the stream", outcome;
    const uint8_t *p = &m.code[pc];
    const uint8_t size = p[2], opcode = p[1];
    const int operands = size == 8 ? 1 : size == 12 ? 2 : 3;
    if ((size != 8 && size != 12 && size != 16) || codeSize - pc < size) return outcome.error = "bad instruction size", outcome;
    const Form form = DecodeForm(p[0], operands);
    const uint32_t op1 = ReadWord(p + 4), op2 = operands > 1 ? ReadWord(p + 8) : 0, op3 = operands > 2 ? ReadWord(p + 12) : 0;
    ++outcome.instructions;
    uint32_t next = pc + size;
    bool stop = false;

    switch (opcode) {
      case kExit: stop = true; break;
      case kJmp: next = op1; break;
      case kCall: m.callStack.push_back(pc + size); next = op1; break;
      case kRet:
        next = m.callStack.empty() ? 0 : m.callStack.back();
        if (!m.callStack.empty()) m.callStack.pop_back();
        break;
      case kPush:
        if (form.valid && form.last != Kind::Label) m.dataStack.push_back(form.last == Kind::Register ? m.Reg(op1) : op1);
        break;
      case kPop: {
        const uint32_t value = m.dataStack.empty() ? 0 : m.dataStack.back();
        if (!m.dataStack.empty()) m.dataStack.pop_back();
        m.Reg(op1) = value;
        break;
      }
      case kCmp:
        if (form.valid && form.last != Kind::Label) m.compareValue = form.last == Kind::Register ? m.Reg(op1) : op1;
        break;
      case kSiop:
        if (form.valid && form.type != Type::F && form.last != Kind::Label) {
          const uint32_t port = form.last == Kind::Register ? m.Reg(op1) : op1;
          if (port < 255) m.port = port;
        }
        break;
      case kIn:
      case kOut: {
        uint32_t *cells[3] = {&m.Reg(op1), operands > 1 ? &m.Reg(op2) : nullptr, operands > 2 ? &m.Reg(op3) : nullptr};
        if (opcode == kIn && m.port == 4) {
          for (uint32_t *cell : cells)
            if (cell) *cell = nextParameter < parameters.size() ? parameters[nextParameter++] : 0;
        } else if (opcode == kOut && m.port == 0) {
          outcome.delivered = true;
          outcome.result = *cells[0];
        }
        break;
      }
      case kInc:
      case kDec:
        if (operands == 1 && form.valid && form.last == Kind::Register) {
          uint32_t &r = m.Reg(op1);
          if (form.type == Type::F) r = FromFloat(AsFloat(r) + (opcode == kInc ? 1.0f : -1.0f));
          else r += opcode == kInc ? 1u : ~0u;
        }
        break;
      case kItf:
      case kFti:
        if (form.valid && form.last == Kind::Register) {
          uint32_t &destination = m.Reg(op1);
          const uint32_t source = operands == 1 ? destination : m.Reg(op2);
          destination = opcode == kItf ? IntToFloat(form.type, source) : FloatToInt(form.type, source);
        }
        break;
      case kJe: case kJne: case kJg: case kJl: case kJng: case kJnl:
        if (operands == 2 && form.valid && form.last == Kind::Label && Jumps(opcode, form.type, m.Reg(op1), m.compareValue)) next = op2;
        break;
      case kAnew: {
        uint32_t length = 0;
        if (operands == 2 && (p[0] == 64 || p[0] == 70)) length = p[0] == 64 ? m.Reg(op2) : op2;
        m.arrays.emplace_back(length, 0);
        m.arrayLive.push_back(true);
        m.Reg(op1) = static_cast<uint32_t>(m.arrays.size() - 1);
        break;
      }
      case kAset:
      case kAget:
        if (operands == 3 && (p[0] == 128 || p[0] == 131)) {
          std::vector<uint32_t> *array = m.Array(m.Reg(op1));
          const uint32_t index = p[0] == 128 ? m.Reg(op3) : op3;
          uint32_t &cell = m.Reg(op2);
          if (opcode == kAset) {
            if (array && index < array->size()) (*array)[index] = cell;
          } else {
            cell = array && index < array->size() ? (*array)[index] : 0;
          }
        }
        break;
      case kAfree:
        if (std::vector<uint32_t> *array = m.Array(m.Reg(op1))) {
          m.arrayLive[m.Reg(op1)] = false;
          std::vector<uint32_t>().swap(*array);
        }
        break;
      default:
        if (!form.valid || opcode > kAfree) return outcome.error = "unknown instruction", outcome;
        if (opcode == kSet || opcode == kNot || opcode == kBnot) {
          if (operands != 2 || form.last == Kind::Label) break;
          const uint32_t source = form.last == Kind::Register ? m.Reg(op2) : op2;
          uint32_t &destination = m.Reg(op1);
          if (opcode == kSet) destination = source;
          else if (opcode == kNot) destination = TruthValue(form.type, !Truth(form.type, source));
          else if (form.type != Type::F) destination = ~source;
        } else if (operands == 2 && form.last != Kind::Label) {
          uint32_t &destination = m.Reg(op1);
          const uint32_t source = form.last == Kind::Register ? m.Reg(op2) : op2;
          if (auto value = Binary(opcode, form.type, destination, source)) destination = *value;
        } else if (operands == 3) {
          const uint32_t a = m.Reg(op2), b = form.last == Kind::Register ? m.Reg(op3) : op3;
          if (auto value = Binary(opcode, form.type, a, b)) m.Reg(op1) = *value;
        }
        break;
    }
    if (!m.fault.empty()) return outcome.error = m.fault, outcome;
    pc = next;
    if (stop) break;
  }
  outcome.ok = true;
  return outcome;
}

}  // namespace suite
