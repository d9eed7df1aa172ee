/*
 * Turns a port call of the running program into console input or output. ConsolePortCall finds the
 * port's entry through an index built from kConsolePorts, drops the call when the direction
 * differs, and passes the entry's action to PerformPortAction. That either fills the non-null
 * cells from the console or has FormatOutput make text of their values and writes it. No state is
 * kept here: the output buffer and the end flag belong to the Console.
 */
#include "console_ports.h"

#include <array>
#include <charconv>
#include <cstring>

#include "console.h"

namespace orbeltool {
namespace {

// The entry of each port number the table names, by number, so that a port
// call finds its entry without a search.
constexpr int32_t kPortSlots = 255;
// Runs at compile time, so a table entry with a port outside 0 to 254 fails the build instead of
// writing past the array. Numbers no entry names stay null.
constexpr std::array<const ConsolePort *, kPortSlots> BuildPortIndex() {
  std::array<const ConsolePort *, kPortSlots> index{};
  for (const ConsolePort &entry : kConsolePorts) index[entry.port] = &entry;
  return index;
}
constexpr std::array<const ConsolePort *, kPortSlots> kPortIndex = BuildPortIndex();

const ConsolePort *FindPort(int32_t port) {
  return port >= 0 && port < kPortSlots ? kPortIndex[static_cast<size_t>(port)] : nullptr;
}

// The 32 bytes hold the longest result, for instance the 11 characters of -2147483648. The bits
// 0xFFFFFFFF print as 4294967295 unsigned and as -1 signed.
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
      // Added for an empty span too, so a number port called without operands still prints a
      // newline.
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
  // Closes the gaps null cells leave: r1 null, *r2 = 5 and *r3 = 7 give values {5, 7} and count 2.
  for (uint32_t *cell : cells)
    if (cell != nullptr) values[count++] = *cell;
  switch (action) {
    case PortAction::ReadInteger:
    case PortAction::ReadByte:
    case PortAction::ReadEndFlag:
      // Each cell takes a read of its own, in the order r1, r2, r3.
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

void ConsolePortCall(Console &console, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  const ConsolePort *entry = FindPort(port);
  if (entry == nullptr || entry->direction != direction) return;
  PerformPortAction(console, entry->action, r1, r2, r3);
}

}  // namespace orbeltool
