/*
 * Runs one source through the compiler's load, optional optimize, compile and listing calls in
 * that order, returning early with the compiler's message when a step fails.
 */
#include "program_build.h"

#include "orbel/orbelc.h"

namespace orbeltest {

CompiledProgram Compile(const std::string &source, bool optimize) {
  CompiledProgram program;
  if (!BCCompiler_LoadSource(source.c_str()) || (optimize && !BCCompiler_OptimizeCommands(1))) {
    program.error = BCCompiler_GetLastError();
    return program;
  }
  int32_t length = 0;
  const uint8_t *image = BCCompiler_CompileToMem(&length);
  if (!image) {
    program.error = BCCompiler_GetLastError();
    return program;
  }
  // Copied into the result, which then owns its bytes.
  program.image.assign(image, image + length);
  program.listing = BCCompiler_GetAssembly();
  program.ok = true;
  return program;
}

}  // namespace orbeltest
