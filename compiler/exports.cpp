// The seven C exports of liborbelc. Each one runs the matching internal
// function on the process-wide state; no exception leaves the library.
#include <orbel/orbelc.h>

#include <cstring>
#include <new>

#include "compiler_api.h"
#include "compiler_state.h"

namespace {

// Library load runs InitLibrary, unload ShutdownLibrary.
struct LibraryLifetime {
  LibraryLifetime() { orbelc::InitLibrary(); }
  ~LibraryLifetime() { orbelc::ShutdownLibrary(); }
  LibraryLifetime(const LibraryLifetime &) = delete;
  LibraryLifetime &operator=(const LibraryLifetime &) = delete;
};
LibraryLifetime libraryLifetime;

// Runs `work`; an allocation failure (the only exception the compiler can
// meet) becomes `failed` with a message.
template <typename Result, typename Work>
Result Guarded(Result failed, Work work) {
  try {
    return work();
  } catch (...) {
    try {
      orbelc::CompilerState &state = orbelc::State();
      state.commands.clear();
      state.labelFixups.clear();
      orbelc::ReportError(state, orbelc::ErrorCode::OutOfMemory);
    } catch (...) {
    }
    return failed;
  }
}

}  // namespace

extern "C" {

int32_t BCCompiler_LoadSource(const char *text) {
  return Guarded<int32_t>(0, [&] { return orbelc::LoadSource(orbelc::State(), text ? text : ""); });
}

int32_t BCCompiler_LoadSourceFile(const char *path) {
  return Guarded<int32_t>(0, [&] { return orbelc::LoadSourceFile(orbelc::State(), path); });
}

const char *BCCompiler_GetLastError(void) {
  return Guarded<const char *>("Out of memory", [] { return orbelc::GetLastError(orbelc::State()); });
}

int32_t BCCompiler_OptimizeCommands(int32_t level) {
  return Guarded<int32_t>(0, [&] { return orbelc::OptimizeCommands(orbelc::State(), level); });
}

const uint8_t *BCCompiler_CompileToMem(int32_t *size) {
  return Guarded<const uint8_t *>(nullptr, [&] { return orbelc::CompileToMem(orbelc::State(), size); });
}

int32_t BCCompiler_CompileToFile(const char *path) {
  return Guarded<int32_t>(0, [&] { return orbelc::CompileToFile(orbelc::State(), path); });
}

const char *BCCompiler_GetAssembly(void) {
  return Guarded<const char *>("", [] { return orbelc::GetAssembly(orbelc::State()); });
}

}  // extern "C"
