/*
 * Turns test text into a command list and back, and checks the list's layout. ParseCommands makes
 * one pass that gives each instruction its operands, form, size and address, then a second over
 * the label references it could not resolve yet. RenderCommands prints addresses instead of label
 * names, so two lists compare equal whatever their labels are called. CheckInvariants derives the
 * forms again with the same FormOf the parser uses, so a list that was rewritten in between is
 * held to the parser's rules.
 */
#include "command_text.h"

#include <charconv>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

#include "command_shapes.h"

namespace orbelc::testing {

namespace {

std::string Trim(const std::string &text) {
  const size_t first = text.find_first_not_of(" \t");
  // A blank string has no first character to cut from, and substr with npos as its start would
  // throw.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Maps the operand kinds to one form code, with 0 for an absent operand. A register in front sets
// the type, and the other registers and the immediate must share it: three f registers give 128 +
// 2 = 130, while a u register followed by an i register gives 0, the code for no known form.
uint8_t FormOf(uint8_t k1, uint8_t k2, uint8_t k3) {
  if (k2 == 0 && k3 == 0) return k1 >= 32 && k1 <= 38 ? k1 : 0;
  const int type = k1 - kURegister;  // 0 u, 1 i, 2 f
  if (type < 0 || type > 2) return 0;
  const uint8_t reg = k1, imm = static_cast<uint8_t>(kUImmediate + type);
  if (k2 == reg && k3 == 0) return static_cast<uint8_t>(64 + type);
  if (k2 == reg && k3 == reg) return static_cast<uint8_t>(128 + type);
  if (k2 == reg && k3 == imm) return static_cast<uint8_t>(131 + type);
  if (k2 == imm && k3 == 0) return static_cast<uint8_t>(70 + type);
  if (k2 == kLabel && k3 == 0) return static_cast<uint8_t>(67 + type);
  return 0;
}

// A reference to a named label, kept until all labels are known. The pointer goes into the list
// being built, so elements must stay where they are while the list grows.
struct PendingLabel {
  Command *command;
  int operand;
  std::string name;
};

}  // namespace

CommandList ParseCommands(const std::string &text) {
  CommandList list;
  std::map<std::string, int32_t> labels;
  std::vector<PendingLabel> pending;
  std::istringstream lines(text);
  std::string line;
  int32_t lineNumber = 0, address = 0;
  while (std::getline(lines, line)) {
    ++lineNumber;
    line = Trim(line);
    if (line.empty()) continue;
    Command command;
    command.line = lineNumber;
    command.address = address;
    if (line.back() == ':') {
      command.mnemonic = kLabelMnemonic;
      command.opcode = Opcode::Label;
      // A label takes no bytes, so it shares the address of the next instruction, and labels in a
      // row share one address. A name defined twice keeps the later address.
      labels[line.substr(0, line.size() - 1)] = address;
      list.push_back(command);
      continue;
    }
    const size_t space = line.find(' ');
    command.opcode = OpcodeOfMnemonic(line.substr(0, space));
    if (command.opcode == Opcode::None) throw std::runtime_error("unknown mnemonic: " + line);
    command.mnemonic = MnemonicOf(command.opcode);
    std::vector<std::string> operands;
    if (space != std::string::npos) {
      std::stringstream rest(line.substr(space + 1));
      std::string field;
      while (std::getline(rest, field, ',')) operands.push_back(Trim(field));
    }
    // Must come before the loop that fills the slots, which indexes them by operand number.
    if (operands.size() > 3) throw std::runtime_error("too many operands: " + line);
    // The first register operand decides the kind of unprefixed immediates, so it is looked up
    // before any operand is converted.
    uint8_t registerKind = 0;
    for (const std::string &operand : operands)
      if (operand.size() > 2 && operand[1] == '[' && std::strchr("uif", operand[0])) {
        registerKind = static_cast<uint8_t>(kURegister + std::string("uif").find(operand[0]));
        break;
      }
    command.count = static_cast<uint8_t>(operands.size());
    for (size_t i = 0; i < operands.size(); ++i) {
      const std::string &o = operands[i];
      Operand &slot = command.operands[i];
      if (o.size() > 3 && o[1] == '[' && std::strchr("uif", o[0])) {
        slot.kind = static_cast<uint8_t>(kURegister + std::string("uif").find(o[0]));
        // Drops the type, bracket and r in front and the bracket behind: u[r12] has 6 characters,
        // so 2 are taken from position 3, giving 12.
        slot.value = static_cast<uint32_t>(std::stoul(o.substr(3, o.size() - 4)));
      } else if (o.rfind("l[", 0) == 0) {
        slot.kind = kLabel;
        const std::string name = o.substr(2, o.size() - 3);
        if (name[0] == '@') slot.value = static_cast<uint32_t>(std::stol(name.substr(1)));
        else pending.push_back({nullptr, static_cast<int>(i), name});
      } else {
        std::string number = o;
        uint8_t kind = registerKind == kIRegister ? kIImmediate : registerKind == kFRegister ? kFImmediate : kUImmediate;
        if (number[0] == '$' || number[0] == '%' || number[0] == '&') {
          // The prefix character itself becomes the kind, which relies on the immediate kinds
          // having the character codes of $, % and &.
          kind = static_cast<uint8_t>(number[0]);
          number = number.substr(1);
        }
        slot.kind = kind;
        if (kind == kFImmediate) {
          slot.value = number.rfind("0x", 0) == 0 ? static_cast<uint32_t>(std::stoul(number, nullptr, 16))
                                                  : BitsOfFloat(std::stof(number));
        } else {
          // Base 0 also accepts 0x and reads a leading 0 as octal. A negative number wraps to its
          // 32-bit pattern: -1 is stored as 4294967295.
          slot.value = static_cast<uint32_t>(std::stoll(number, nullptr, 0));
        }
      }
    }
    command.form = FormOf(command.operands[0].kind, command.operands[1].kind, command.operands[2].kind);
    command.size = static_cast<uint8_t>(4 + 4 * command.count);
    address += command.size;
    list.push_back(command);
    // The list holds a copy of the command, so references are tied to that copy only after the
    // push. Those still null belong to this command, as earlier ones were filled in on their own
    // turn.
    for (PendingLabel &label : pending)
      if (!label.command) label.command = &list.back();
  }
  // Runs after the whole text is read, so that a jump may name a label further down.
  for (const PendingLabel &label : pending) {
    auto it = labels.find(label.name);
    if (it == labels.end()) throw std::runtime_error("unknown label " + label.name);
    label.command->operands[label.operand].value = static_cast<uint32_t>(it->second);
  }
  return list;
}

std::vector<std::string> RenderCommands(const CommandList &list) {
  std::vector<std::string> lines;
  for (const Command &command : list) {
    std::string line = std::to_string(command.address) + ":";
    if (command.IsLabel()) {
      lines.push_back(line);
      continue;
    }
    line += std::string(" ") + MnemonicOf(command.opcode);
    for (int i = 0; i < command.count; ++i) {
      const Operand &o = command.operands[i];
      line += i == 0 ? " " : ", ";
      switch (o.kind) {
        case kURegister: line += "u[r" + std::to_string(o.value) + "]"; break;
        case kIRegister: line += "i[r" + std::to_string(o.value) + "]"; break;
        case kFRegister: line += "f[r" + std::to_string(o.value) + "]"; break;
        case kLabel: line += "l[@" + std::to_string(o.value) + "]"; break;
        case kUImmediate: line += "$" + std::to_string(o.value); break;
        // The cast brings the sign back, so a stored 4294967295 prints as %-1.
        case kIImmediate: line += "%" + std::to_string(static_cast<int32_t>(o.value)); break;
        case kFImmediate: {
          char buffer[32];
          // Without a precision, to_chars writes the shortest text that reads back as the same
          // float, so neighbouring values stay distinct. It adds no terminator, hence the string
          // ends at result.ptr.
          auto result = std::to_chars(buffer, buffer + sizeof buffer, FloatOfBits(o.value));
          line += "&" + std::string(buffer, result.ptr);
          break;
        }
        default: line += "?" + std::to_string(o.kind); break;
      }
    }
    lines.push_back(line);
  }
  return lines;
}

std::string CheckInvariants(const CommandList &list) {
  int32_t address = 0;
  for (const Command &command : list) {
    const std::string where = "command at " + std::to_string(command.address) + " (" + (command.IsLabel() ? "label" : MnemonicOf(command.opcode)) + ")";
    if (command.address != address) return where + ": address should be " + std::to_string(address);
    if (command.IsLabel()) {
      if (command.size != 0 || command.count != 0) return where + ": label with size or operands";
      continue;
    }
    if (command.size != 4 + 4 * command.count) return where + ": size does not match the operand count";
    // Slots past the count are taken as kind 0, so what a rewrite leaves in them does not affect
    // the form.
    const uint8_t form = FormOf(command.count > 0 ? command.operands[0].kind : 0,
                                command.count > 1 ? command.operands[1].kind : 0,
                                command.count > 2 ? command.operands[2].kind : 0);
    if (form != command.form) return where + ": form " + std::to_string(command.form) + ", kinds give " + std::to_string(form);
    address += command.size;
  }
  return "";
}

}  // namespace orbelc::testing
