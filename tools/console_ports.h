// The standard console ports that `orbel run` offers a program: printing
// register values as numbers or characters, and reading numbers and bytes
// from standard input. One table describes them; the handler, the help text
// and the installation all read it.
#pragma once

#include <orbel/orbelrt.h>

#include <cstdint>
#include <span>
#include <string>

namespace orbeltool {

class Console;

enum class PortAction : uint8_t {
  PrintUnsigned,  // out: each operand as an unsigned decimal, spaces between, newline
  PrintSigned,    // out: the same as signed decimals
  PrintFloat,     // out: the same as single-precision floats (shortest exact text)
  PrintChars,     // out: the low byte of each operand, no newline
  ReadInteger,    // in: a signed decimal into each operand
  ReadByte,       // in: one byte into each operand
  ReadEndFlag,    // in: 1 into each operand once a read hit the end of input
};

struct ConsolePort {
  int32_t port;
  int32_t direction;  // ORBEL_PORT_IN or ORBEL_PORT_OUT
  PortAction action;
  const char *summary;
};

inline constexpr ConsolePort kConsolePorts[] = {
    {0, ORBEL_PORT_OUT, PortAction::PrintUnsigned, "print operands as unsigned decimals, then a newline"},
    {1, ORBEL_PORT_OUT, PortAction::PrintSigned, "print operands as signed decimals, then a newline"},
    {2, ORBEL_PORT_OUT, PortAction::PrintFloat, "print operands as floats, then a newline"},
    {3, ORBEL_PORT_OUT, PortAction::PrintChars, "print the low byte of each operand as a character"},
    {4, ORBEL_PORT_IN, PortAction::ReadInteger, "read a signed decimal into each operand (0 at end)"},
    {5, ORBEL_PORT_IN, PortAction::ReadByte, "read one byte into each operand (4294967295 at end)"},
    {6, ORBEL_PORT_IN, PortAction::ReadEndFlag, "1 in each operand once a read hit the end, else 0"},
};

// The port table as text, one line per port, for `orbel run --help`.
std::string DescribeConsolePorts();

// Text of one out operation: the values of the non-null cells, or "" when the
// action is not an output.
std::string FormatOutput(PortAction action, std::span<const uint32_t> values);

// Carries out one port action on the console for the non-null cells.
void PerformPortAction(Console &console, PortAction action, uint32_t *r1, uint32_t *r2, uint32_t *r3);

// Carries out a port call on the console when the table has the port for
// that direction; anything else does nothing.
void ConsolePortCall(Console &console, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3);

// (console_binding.cpp, which needs the runtime's exports.)
// Ties an instance to the console its port handler uses, or with nullptr
// unties it: the console is the instance's user data (ORBEL_setuserdata),
// so a port call takes no lock and several instances may run at once.
void BindConsole(ORBEL_cpu *cpu, Console *console);

// The PortHandler for every console port: finds the instance's console and
// the port's entry and performs it when the direction matches.
void ConsolePortHandler(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2,
                        uint32_t *r3);

// Sets ConsolePortHandler for every console port of the instance.
void AddConsolePorts(ORBEL_cpu *cpu);

}  // namespace orbeltool
