// The program a debugging session (or a traced run) works on: the image, its
// decoded instructions, and what is known of its source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compile_source.h"
#include "debug_info.h"
#include "runtime/image.h"

namespace orbeltool {

struct DebugProgram {
  std::string path;                 // the file given on the command line
  bool fromSource = false;          // compiled from a source (else read as an image)
  std::vector<uint8_t> image;
  std::vector<orbelrt::DecodedInstruction> instructions;  // ascending address
  uint32_t codeLength = 0;          // bytes of the instruction stream
  uint32_t declaredRegisters = 0;   // register count of the image header
  DebugInfo info;
  std::optional<std::string> sourceText;  // the source, when it could be read

  // The instruction starting at `address`, or nullptr.
  const orbelrt::DecodedInstruction *At(uint32_t address) const;
  // Index into `instructions` of the one at or before `address`.
  size_t IndexAt(uint32_t address) const;
  // "prog.orb:7 (address 48)", or "address 48" when no line is known.
  std::string Location(uint32_t address) const;
  // Line n of the source text (1-based), counted as the compiler counts.
  std::optional<std::string> SourceLine(int n) const;
  // Number of lines of the source text (0 without one).
  int SourceLineCount() const;
};

// "inc   u[r0]": the mnemonic (padded to five) and the typed operands, as
// `orbel dis` writes them.
std::string InstructionText(const orbelrt::DecodedInstruction &instruction);

// Loads FILE as `run` does (a source is compiled with `options`;
// an image is read with its line map file when there is one). Prints any
// message on standard error and returns the exit status; kExitOk fills *out.
int LoadDebugProgram(const std::string &path, const CompileOptions &options, DebugProgram *out);

// The debug information for a run of `image`: from the compiler when the
// image was just compiled from the source `path` (named `name` in
// messages), else from the image's line map file (a bad one is reported on
// standard error and ignored; standard input has none).
DebugInfo DebugInfoForRun(const std::string &path, const std::string &name, const std::vector<uint8_t> &image,
                          bool fromSource);

// The (address, line) pairs of the info, flat, as the compiler gives them.
std::vector<uint32_t> LinePairs(const DebugInfo &info);

}  // namespace orbeltool
