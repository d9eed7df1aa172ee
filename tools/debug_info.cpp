/*
 * Translates between addresses and source lines, and between registers and variable names.
 * DebugInfoFromCompiler copies both tables from the compiler's current state, so it must run while
 * the wanted program is still loaded. The lookups rely on the order it sorts them into.
 */
#include "debug_info.h"

#include <orbel/orbelc_ext.h>

#include <algorithm>

namespace orbeltool {

int DebugInfo::LineOf(uint32_t address) const {
  // Finds the last entry at or before the address, so with entries at 0 and 8, address 4 belongs
  // to the one at 0.
  auto after = std::upper_bound(lines.begin(), lines.end(), address,
                                [](uint32_t a, const std::pair<uint32_t, int> &entry) { return a < entry.first; });
  if (after == lines.begin()) return 0;
  return std::prev(after)->second;
}

std::optional<uint32_t> DebugInfo::AddressOfLine(int line, int *found) const {
  // Optimizing may move code, so a line's instructions need not be the first
  // ones in address order: take the nearest line at or after the one asked
  // for, then its lowest address.
  int best = 0;
  for (const auto &entry : lines)
    if (entry.second >= line && (best == 0 || entry.second < best)) best = entry.second;
  if (best == 0) return std::nullopt;
  for (const auto &entry : lines)
    if (entry.second == best) {
      if (found) *found = best;
      return entry.first;
    }
  return std::nullopt;
}

std::optional<uint32_t> DebugInfo::RegisterOf(const std::string &name) const {
  // If a name occurs twice, the lowest register wins, given the sorted table.
  for (const VariableName &variable : variables)
    if (variable.name == name) return variable.registerNumber;
  return std::nullopt;
}

std::string DebugInfo::NameOf(uint32_t registerNumber) const {
  for (const VariableName &variable : variables)
    if (variable.registerNumber == registerNumber) return variable.name;
  return "";
}

std::string DebugInfo::Where(uint32_t address) const {
  int line = LineOf(address);
  if (line == 0) return "";
  return (sourcePath.empty() ? std::string("line ") : sourcePath + ":") + std::to_string(line);
}

DebugInfo DebugInfoFromCompiler(const std::string &sourcePath) {
  DebugInfo info;
  info.sourcePath = sourcePath;
  const uint32_t *pairs = nullptr;
  int32_t count = BCCompiler_GetLineMap(&pairs);
  for (int32_t k = 0; pairs != nullptr && k < count; ++k)
    info.lines.emplace_back(pairs[2 * k], static_cast<int>(pairs[2 * k + 1]));
  // LineOf's binary search needs ascending addresses, and AddressOfLine takes its first match as
  // the lowest.
  std::sort(info.lines.begin(), info.lines.end());
  const BCCompilerVariable *variables = nullptr;
  int32_t variableCount = BCCompiler_GetVariables(&variables);
  for (int32_t k = 0; variables != nullptr && k < variableCount; ++k)
    info.variables.push_back({variables[k].name, static_cast<uint32_t>(variables[k].registerNumber)});
  std::sort(info.variables.begin(), info.variables.end(),
            [](const VariableName &a, const VariableName &b) { return a.registerNumber < b.registerNumber; });
  return info;
}

}  // namespace orbeltool
