// The seven C exports of orbelc.h, each on the default context,
// and their per-context forms; the contexts themselves. No exception leaves
// the library.
#include <orbel/orbelc_ext.h>

#include <new>

#include "compiler_api.h"
#include "compiler_context.h"

namespace {

// Made at library load and released at unload rather than a function-local
// static, so that unloading never races a static destructor and no call
// creates state lazily.
BCCompilerContext *defaultContext = nullptr;

// Ties the default context to the one static object below: its constructor runs the library setup
// before it creates the context, and its destructor deletes the context.
struct LibraryLifetime {
  LibraryLifetime() {
    orbelc::InitLibrary();
    defaultContext = new BCCompilerContext();
  }
  ~LibraryLifetime() {
    delete defaultContext;
    // Cleared so that a later DefaultContext() gives null rather than a dangling pointer.
    defaultContext = nullptr;
  }
  // A copy would delete the same default context a second time.
  LibraryLifetime(const LibraryLifetime &) = delete;
  LibraryLifetime &operator=(const LibraryLifetime &) = delete;
};
// `defaultContext` is constant-initialized to null before this constructor runs, so a static
// initializer that runs earlier sees null, not garbage.
LibraryLifetime libraryLifetime;

using orbelc::CompilerState;
using orbelc::Guarded;

}  // namespace

BCCompilerContext *orbelc::DefaultContext() { return defaultContext; }

extern "C" {

// Gives null instead of throwing when the memory for the context can't be had. The caller owns the
// result and hands it back to BCCompiler_FreeContext.
BCCompilerContext *BCCompiler_NewContext(void) { return new (std::nothrow) BCCompilerContext(); }

void BCCompiler_FreeContext(BCCompilerContext *context) {
  // The default context belongs to `libraryLifetime`, so a request to free it is ignored; deleting
  // it here would lead to a second delete at unload. A null context is harmless, as deleting null
  // does nothing.
  if (context != defaultContext) delete context;
}

BCCompilerContext *BCCompiler_Default(void) { return defaultContext; }

const char *BCCompiler_Version(void) { return ORBELC_VERSION_STRING; }

int32_t BCCompilerCtx_LoadSource(BCCompilerContext *context, const char *text) {
  // A null text is loaded as an empty program.
  return Guarded<int32_t>(context, 0, [&](CompilerState &state) { return orbelc::LoadSource(state, text ? text : ""); });
}

int32_t BCCompilerCtx_LoadSourceFile(BCCompilerContext *context, const char *path) {
  return Guarded<int32_t>(context, 0, [&](CompilerState &state) { return orbelc::LoadSourceFile(state, path); });
}

const char *BCCompilerCtx_GetLastError(BCCompilerContext *context) {
  // Without a context there is no stored error to read, so the answer is an empty string rather
  // than null.
  if (!context) return "";
  // The fallback is a string literal, so reporting that memory ran out needs no memory itself.
  return Guarded<const char *>(context, "Out of memory", [](CompilerState &state) { return orbelc::GetLastError(state); });
}

int32_t BCCompilerCtx_OptimizeCommands(BCCompilerContext *context, int32_t level) {
  return Guarded<int32_t>(context, 0, [&](CompilerState &state) { return orbelc::OptimizeCommands(state, level); });
}

const uint8_t *BCCompilerCtx_CompileToMem(BCCompilerContext *context, int32_t *size) {
  // The fallback is null, and this wrapper does not write `size` itself, so a caller should test
  // the pointer before using the size.
  return Guarded<const uint8_t *>(context, nullptr,
                                  [&](CompilerState &state) { return orbelc::CompileToMem(state, size); });
}

const uint8_t *BCCompilerCtx_CompileRawToMem(BCCompilerContext *context, int32_t *size) {
  return Guarded<const uint8_t *>(context, nullptr,
                                  [&](CompilerState &state) { return orbelc::CompileRawToMem(state, size); });
}

int32_t BCCompilerCtx_CompileToFile(BCCompilerContext *context, const char *path) {
  return Guarded<int32_t>(context, 0, [&](CompilerState &state) { return orbelc::CompileToFile(state, path); });
}

const char *BCCompilerCtx_GetAssembly(BCCompilerContext *context) {
  // The fallback here is an empty string, unlike the null of the functions that return bytes, so
  // the two kinds of result need different tests for failure.
  return Guarded<const char *>(context, "", [](CompilerState &state) { return orbelc::GetAssembly(state); });
}

// This and the functions below read `defaultContext` at each call and share its state: a source
// loaded here is also what the per-context forms work on when given BCCompiler_Default(). Programs
// to be kept apart need contexts of their own.
int32_t BCCompiler_LoadSource(const char *text) { return BCCompilerCtx_LoadSource(defaultContext, text); }

int32_t BCCompiler_LoadSourceFile(const char *path) { return BCCompilerCtx_LoadSourceFile(defaultContext, path); }

const char *BCCompiler_GetLastError(void) { return BCCompilerCtx_GetLastError(defaultContext); }

int32_t BCCompiler_OptimizeCommands(int32_t level) { return BCCompilerCtx_OptimizeCommands(defaultContext, level); }

const uint8_t *BCCompiler_CompileToMem(int32_t *size) { return BCCompilerCtx_CompileToMem(defaultContext, size); }

const uint8_t *BCCompiler_CompileRawToMem(int32_t *size) { return BCCompilerCtx_CompileRawToMem(defaultContext, size); }

int32_t BCCompiler_CompileToFile(const char *path) { return BCCompilerCtx_CompileToFile(defaultContext, path); }

const char *BCCompiler_GetAssembly(void) { return BCCompilerCtx_GetAssembly(defaultContext); }

}  // extern "C"
