/* orbelc contexts: independent compilation states (an extension).
 *
 * A context holds everything one compilation needs: the loaded program, its
 * error, warnings and listing, the last image and the lists handed out.
 * Contexts share nothing, so different threads may each use their own
 * context at the same time; one context is used by one thread at a time.
 * Every call of orbelc.h and orbelc_ext.h has a form here named
 * BCCompilerCtx_<Name> that takes the context first and otherwise behaves
 * exactly as the plain call; the plain calls work on the default context
 * (BCCompiler_Default). Texts, images and lists a context hands out belong
 * to it and stay valid until the next call on the same context (the image
 * until its next compile or load; names until its next load), or until it is
 * freed. A NULL context makes a call fail (0 or NULL) without a message.
 * See docs/compiler.md. Plain C; usable from C and C++. */
#ifndef ORBEL_ORBELC_CONTEXT_H
#define ORBEL_ORBELC_CONTEXT_H

#include <stdint.h>

#include "orbel/orbelc_ext.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BCCompilerContext BCCompilerContext;

/* A new context, as the default one is at library load (no program loaded,
 * "No error"); NULL when memory runs out. */
ORBELC_API BCCompilerContext *BCCompiler_NewContext(void);
/* Frees a context and everything it handed out. NULL and the default
 * context are ignored. */
ORBELC_API void BCCompiler_FreeContext(BCCompilerContext *context);
/* The context of the plain calls; it lives as long as the library. */
ORBELC_API BCCompilerContext *BCCompiler_Default(void);

ORBELC_API int32_t BCCompilerCtx_LoadSource(BCCompilerContext *context, const char *text);
ORBELC_API int32_t BCCompilerCtx_LoadSourceFile(BCCompilerContext *context, const char *path);
ORBELC_API const char *BCCompilerCtx_GetLastError(BCCompilerContext *context);
ORBELC_API int32_t BCCompilerCtx_OptimizeCommands(BCCompilerContext *context, int32_t level);
ORBELC_API const uint8_t *BCCompilerCtx_CompileToMem(BCCompilerContext *context, int32_t *size);
ORBELC_API int32_t BCCompilerCtx_CompileToFile(BCCompilerContext *context, const char *path);
ORBELC_API const char *BCCompilerCtx_GetAssembly(BCCompilerContext *context);

ORBELC_API int32_t BCCompilerCtx_GetErrorInfo(BCCompilerContext *context, BCCompilerError *error);
ORBELC_API const char *BCCompilerCtx_GetErrorHeadline(BCCompilerContext *context);
ORBELC_API const char *BCCompilerCtx_GetErrorText(BCCompilerContext *context, int32_t part);
ORBELC_API int32_t BCCompilerCtx_GetWarningCount(BCCompilerContext *context);
ORBELC_API int32_t BCCompilerCtx_GetWarning(BCCompilerContext *context, int32_t index, BCCompilerWarning *warning);
ORBELC_API int32_t BCCompilerCtx_GetLineMap(BCCompilerContext *context, const uint32_t **pairs);
ORBELC_API int32_t BCCompilerCtx_GetVariables(BCCompilerContext *context, const BCCompilerVariable **variables);
ORBELC_API int32_t BCCompilerCtx_GetVariableInfo(BCCompilerContext *context,
                                                 const BCCompilerVariableInfo **variables);
ORBELC_API int32_t BCCompilerCtx_GetValueGaps(BCCompilerContext *context, const BCCompilerValueGap **gaps);
ORBELC_API int32_t BCCompilerCtx_GetLabels(BCCompilerContext *context, const BCCompilerLabel **labels);
ORBELC_API int32_t BCCompilerCtx_GetLabelReferences(BCCompilerContext *context,
                                                    const BCCompilerLabelReference **references);
ORBELC_API const uint8_t *BCCompilerCtx_CompileRawToMem(BCCompilerContext *context, int32_t *size);
ORBELC_API int32_t BCCompilerCtx_GetNames(BCCompilerContext *context, const BCCompilerName **names);
ORBELC_API int32_t BCCompilerCtx_GetNameReferences(BCCompilerContext *context,
                                                   const BCCompilerNameReference **references);

#ifdef __cplusplus
}
#endif

#endif
