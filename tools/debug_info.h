// What the tool knows about a program beyond its image: the source file it
// came from, the source line of each instruction, and the register of each
// variable name. It comes from the compiler (for a source) or from the line
// map file written by `orbel build -g` (for an image).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orbeltool {

struct VariableName {
  std::string name;
  uint32_t registerNumber = 0;
};

struct DebugInfo {
  std::string sourcePath;                        // "" when unknown
  std::vector<std::pair<uint32_t, int>> lines;   // (address, line), ascending address
  std::vector<VariableName> variables;           // in register order

  bool HasLines() const { return !lines.empty(); }
  // Source line of the instruction at `address` (or of the last one before
  // it), or 0 when no line is known.
  int LineOf(uint32_t address) const;
  // Lowest address of the instructions made from the first line >= `line`
  // that has any; nullopt past the last such line. *found gets that line.
  std::optional<uint32_t> AddressOfLine(int line, int *found) const;
  // Register of a variable name (exact spelling), or nullopt.
  std::optional<uint32_t> RegisterOf(const std::string &name) const;
  // Name of the register's variable, or "".
  std::string NameOf(uint32_t registerNumber) const;
  // "prog.orb:7" or "" when no line is known for the address.
  std::string Where(uint32_t address) const;
};

// The debug information of the program the compiler has loaded last (after
// optimizing, if it was), naming `sourcePath`.
DebugInfo DebugInfoFromCompiler(const std::string &sourcePath);

}  // namespace orbeltool
