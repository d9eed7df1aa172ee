/*
 * Runs the compiler library's load, optional optimize and emit steps in order, stopping at the
 * first failure.
 */
#include "compile_source.h"

#include <orbel/orbelc.h>

namespace suite {

CompiledImage CompileSourceFile(const std::string &path, bool optimize) {
  CompiledImage image;
  // Short-circuiting keeps the optimizer from running when loading failed or optimize is false.
  if (!BCCompiler_LoadSourceFile(path.c_str()) || (optimize && !BCCompiler_OptimizeCommands(1))) {
    image.error = BCCompiler_GetLastError();
    return image;
  }
  int32_t size = 0;
  const uint8_t *bytes = BCCompiler_CompileToMem(&size);
  if (bytes == nullptr || size < 0) {
    image.error = BCCompiler_GetLastError();
    return image;
  }
  image.bytes.assign(bytes, bytes + size);
  image.ok = true;
  return image;
}

}  // namespace suite
