// Debian's libasmjit.a is not built position-independent: its debug-output
// and assertion functions address libc's `stderr` directly, which a shared
// library cannot do. liborbelrt.so gives them a hidden `stderr` of its own,
// set at load time to libc's, so the rest of the archive links unchanged.
// Only the shared library is built with this file; executables that link
// the static runtime use libc's symbol as usual.
#include <dlfcn.h>

#include <cstdio>

namespace {

FILE *LibcStderr() {
  void *symbol = dlsym(RTLD_DEFAULT, "stderr");
  return symbol != nullptr ? *static_cast<FILE **>(symbol) : nullptr;
}

}  // namespace

extern "C" {
__attribute__((visibility("hidden"))) FILE *stderr = LibcStderr();
}
