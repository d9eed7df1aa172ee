// Loading a source file into the compiler library, and turning its error
// messages into diagnostics of the form editors jump to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orbeltool {

// The line number a compiler message names ("... line 3 parameter 1",
// "... line: 7"), or nullopt when it names none.
std::optional<int> MessageLine(const std::string &message);

// Line n (1-based) of a source text, counted as the compiler counts lines
// (CR LF, LF CR, CR and LF each end one line; a leading byte-order mark and
// everything from the first NUL byte on are not part of the text).
std::optional<std::string> SourceLine(const std::string &text, int n);

// "FILE:N: MESSAGE\n    SOURCE LINE\n", or "FILE: MESSAGE\n" when the message
// names no line (or a line the text does not have).
std::string FormatDiagnostic(const std::string &path, const std::string &text, const std::string &message);

// Result of LoadProgram: status 0 on success, else an exit status with the
// text to print on standard error.
struct LoadResult {
  int status = 0;
  std::string error;
};

// Reads and compiles the source file into the compiler's state, optimizing
// when asked.
LoadResult LoadProgram(const std::string &path, bool optimize);

// Encodes the loaded program; empty with *error set on failure.
std::vector<uint8_t> CompileLoadedProgram(std::string *error);

}  // namespace orbeltool
