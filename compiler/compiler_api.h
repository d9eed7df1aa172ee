// The work behind the library's C exports, on an explicit CompilerState so
// that tests can drive a state of their own. exports.cpp adds the C boundary.
#pragma once

#include <cstdint>
#include <string_view>

namespace orbelc {

struct CompilerState;

// BCCompiler_LoadSource: reset, then the line pass over `text`.
int32_t LoadSource(CompilerState &state, std::string_view text);
// BCCompiler_LoadSourceFile: read the file (skipping a byte-order mark) and
// load its text up to the first NUL byte. 0 with "File not found: " + path,
// and no reset, when the file cannot be read.
int32_t LoadSourceFile(CompilerState &state, const char *path);
// BCCompiler_OptimizeCommands.
int32_t OptimizeCommands(CompilerState &state, int32_t level);
// BCCompiler_GetLastError: a copy of lastError in the scratch text.
const char *GetLastError(CompilerState &state);
// BCCompiler_CompileToMem: the image becomes lastImage; its length goes to
// *size (when not null). Null with "Nothing to do" when noProgram is set.
const uint8_t *CompileToMem(CompilerState &state, int32_t *size);
// BCCompiler_CompileToFile: writes the image to `path`, replacing the file.
// 0 with "Can't create file: " + path when it cannot be created or written
// completely; no partial file is left behind.
int32_t CompileToFile(CompilerState &state, const char *path);
// BCCompiler_GetAssembly: builds the listing into listingText.
const char *GetAssembly(CompilerState &state);

}  // namespace orbelc
