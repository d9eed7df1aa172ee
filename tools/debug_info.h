// What the tool knows about a program beyond its image: the source file it
// came from, the source line of each instruction, the register of each
// variable name with the type letters the source uses it with, and the
// labels and procedures with their addresses. It comes from the compiler
// and the source text (for a source) or from the line map file written by
// `orbel build -g` (for an image).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbeltool {

struct VariableName {
  std::string name;
  uint32_t registerNumber = 0;
  std::string letters;     // "u", "if", ...: the letters the source reads it with; "" unknown
  bool temporary = false;  // a register the compiler made for brace expressions
  bool optimizedOut = false;  // the optimizer removed every use: no register holds it
};

// While the pc is in [begin, end) the register does not hold the value the
// source gives its variable (the optimizer removed or merged a write).
struct ValueGap {
  uint32_t registerNumber = 0;
  uint32_t begin = 0;
  uint32_t end = 0;
};

struct LabelName {
  std::string name;
  uint32_t address = 0;
  int line = 0;            // source line of the definition, 0 unknown
  bool procedure = false;  // `proc NAME` (else a plain `NAME:` label)
};

struct DebugInfo {
  std::string sourcePath;                        // "" when unknown
  std::vector<std::pair<uint32_t, int>> lines;   // (address, line), ascending address
  std::vector<VariableName> variables;           // in register order
  std::vector<LabelName> labels;                 // ascending address
  std::vector<ValueGap> gaps;                    // by register, then address

  bool HasLines() const { return !lines.empty(); }
  // Source line of the instruction at `address` (or of the last one before
  // it), or 0 when no line is known.
  int LineOf(uint32_t address) const;
  // Lowest address of the instructions made from the first line >= `line`
  // that has any; nullopt past the last such line. *found gets that line.
  std::optional<uint32_t> AddressOfLine(int line, int *found) const;
  // Whether the register's variable is optimized out at that pc.
  bool InGap(uint32_t registerNumber, uint32_t pc) const;
  // The variable of that name the optimizer removed, or nullptr.
  const VariableName *OptimizedOut(const std::string &name) const;
  // Register of a variable name (exact spelling), or nullopt.
  std::optional<uint32_t> RegisterOf(const std::string &name) const;
  // The variable of a register, or nullptr.
  const VariableName *VariableOf(uint32_t registerNumber) const;
  // Name of the register's variable, or "".
  std::string NameOf(uint32_t registerNumber) const;
  // "prog.orb:7" or "" when no line is known for the address.
  std::string Where(uint32_t address) const;
  // The label or procedure of that name, or nullptr.
  const LabelName *LabelNamed(const std::string &name) const;
  // The procedure that starts at `address`, or nullptr.
  const LabelName *ProcedureAt(uint32_t address) const;
};

// Compiler temporaries are named with this prefix.
bool IsTemporaryName(std::string_view name);

// Fills in what the source text says and the compiler's tables do not: the
// letters each variable is read with, and the labels and procedures (placed
// at the first instruction of their line or of the next line with code).
// Labels already known are kept.
void AddSourceNames(std::string_view sourceText, DebugInfo *info);

// The debug information of the program the compiler has loaded last (after
// optimizing, if it was), naming `sourcePath`; the source file, when it can
// be read, adds its names.
DebugInfo DebugInfoFromCompiler(const std::string &sourcePath);

}  // namespace orbeltool
