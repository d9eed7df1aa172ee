/*
 * Connects a running instance's port operations to its console. ConsolePortHandler finds the table
 * entry and the bound console, and PerformPortAction then either fills the operand cells from
 * input or formats their values and writes them. Bindings live in one map shared by all instances
 * and guarded by a mutex, so BindConsole must come before the program uses a port.
 */
#include "console_ports.h"

#include <charconv>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "console.h"

namespace orbeltool {
namespace {

std::mutex bindingsLock;
std::unordered_map<ORBEL_cpu *, Console *> &Bindings() {
  static std::unordered_map<ORBEL_cpu *, Console *> bindings;
  return bindings;
}

// The lock is released on return, so a read that blocks does not hold up other instances. The
// console must therefore stay alive until the handler is done with it.
Console *ConsoleOf(ORBEL_cpu *cpu) {
  std::lock_guard guard(bindingsLock);
  auto found = Bindings().find(cpu);
  return found == Bindings().end() ? nullptr : found->second;
}

const ConsolePort *FindPort(int32_t port) {
  for (const ConsolePort &entry : kConsolePorts)
    if (entry.port == port) return &entry;
  return nullptr;
}

// The same 32 bits read differently by action: 0xFFFFFFFF prints as 4294967295 or -1, and
// 0x3F800000 as the float 1.
void AppendNumber(std::string &text, PortAction action, uint32_t bits) {
  char buffer[32];
  std::to_chars_result result{};
  if (action == PortAction::PrintUnsigned) {
    result = std::to_chars(buffer, buffer + sizeof buffer, bits);
  } else if (action == PortAction::PrintSigned) {
    result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int32_t>(bits));
  } else {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    result = std::to_chars(buffer, buffer + sizeof buffer, value);
  }
  text.append(buffer, result.ptr);
}

}  // namespace

std::string DescribeConsolePorts() {
  std::string text;
  for (const ConsolePort &entry : kConsolePorts) {
    text += "  port " + std::to_string(entry.port) + (entry.direction == ORBEL_PORT_IN ? "  in   " : "  out  ");
    text += entry.summary;
    text += '\n';
  }
  return text;
}

std::string FormatOutput(PortAction action, std::span<const uint32_t> values) {
  std::string text;
  switch (action) {
    case PortAction::PrintUnsigned:
    case PortAction::PrintSigned:
    case PortAction::PrintFloat:
      for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ' ';
        AppendNumber(text, action, values[i]);
      }
      text += '\n';
      break;
    case PortAction::PrintChars:
      for (uint32_t value : values) text += static_cast<char>(value & 0xFFu);
      break;
    default:
      break;
  }
  return text;
}

void PerformPortAction(Console &console, PortAction action, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  uint32_t *cells[3] = {r1, r2, r3};
  uint32_t values[3];
  size_t count = 0;
  // Null cells are skipped and the rest packed together: with r2 null, r1 and r3 become values 0
  // and 1.
  for (uint32_t *cell : cells)
    if (cell != nullptr) values[count++] = *cell;
  switch (action) {
    case PortAction::ReadInteger:
    case PortAction::ReadByte:
    case PortAction::ReadEndFlag:
      // Cells are filled in the order r1, r2, r3, each by a read of its own, so input "4 9" puts 4
      // in the first and 9 in the second.
      for (uint32_t *cell : cells) {
        if (cell == nullptr) continue;
        if (action == PortAction::ReadInteger) *cell = console.ReadInteger();
        else if (action == PortAction::ReadByte) *cell = console.ReadByte();
        else *cell = console.AtEnd() ? 1 : 0;
      }
      break;
    default:
      console.Write(FormatOutput(action, std::span<const uint32_t>(values, count)));
      break;
  }
}

void BindConsole(ORBEL_cpu *cpu, Console *console) {
  std::lock_guard guard(bindingsLock);
  if (console == nullptr) Bindings().erase(cpu);
  else Bindings()[cpu] = console;
}

void ConsolePortHandler(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2,
                        uint32_t *r3) {
  const ConsolePort *entry = FindPort(port);
  Console *console = ConsoleOf(cpu);
  // An unknown port, an unbound instance or the wrong direction leaves the operands untouched.
  if (entry == nullptr || console == nullptr || entry->direction != direction) return;
  PerformPortAction(*console, entry->action, r1, r2, r3);
}

}  // namespace orbeltool
