/* orbelc: the Orbel compiler.
 *
 * One process-wide compilation state; call from one thread at a time
 * (orbel/orbelc_context.h gives independent states for several threads).
 * Load a source, optionally optimize, then compile to memory or a file and/or
 * fetch the listing. Every call that returns 0 (or NULL) leaves a message for
 * BCCompiler_GetLastError. Returned texts and images belong to the library:
 * texts stay valid until the next call into the library, the image until the
 * next compile or load. See docs/compiler.md. Plain C; usable from C and C++. */
#ifndef ORBEL_ORBELC_H
#define ORBEL_ORBELC_H

#include <stdint.h>

#if defined(_WIN32)
#define ORBELC_API __declspec(dllexport)
#else
#define ORBELC_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Load program text (NULL is the empty text). 1 on success, 0 on error. */
ORBELC_API int32_t BCCompiler_LoadSource(const char *text);
/* Load a source file (a byte-order mark is skipped). 0 if it cannot be opened. */
ORBELC_API int32_t BCCompiler_LoadSourceFile(const char *path);
/* The last error message ("No error" after a successful load). */
ORBELC_API const char *BCCompiler_GetLastError(void);
/* Optimize the loaded program in place; 0 means do nothing. 1 on success. */
ORBELC_API int32_t BCCompiler_OptimizeCommands(int32_t level);
/* Encode the program as an image; writes its length to *size. NULL on failure. */
ORBELC_API const uint8_t *BCCompiler_CompileToMem(int32_t *size);
/* Encode the program and write it to a file. 1 on success, 0 on failure. */
ORBELC_API int32_t BCCompiler_CompileToFile(const char *path);
/* The assembly listing of the current program, lines ended by a carriage return. */
ORBELC_API const char *BCCompiler_GetAssembly(void);

#ifdef __cplusplus
}
#endif

#endif
