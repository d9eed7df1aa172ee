/* A host written in C against orbel/orbelc_context.h: compiler contexts are
 * independent of each other and of the default context, and eight threads
 * compiling different sources at once, each on its own context, get exactly
 * the images, listings and errors one thread gets. Built with the thread
 * sanitizer, it also shows that the contexts share no unguarded state. */
#include <orbel/orbelc_context.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_checks.h"

/* Sources of different shapes: plain code, brace expressions (temporaries,
 * generated labels), procedures, floats, warnings, and failures. */
static const char *const kSources[] = {
    "var {[a],[b]}\nset u[a] 10\n@@:\nadd u[b] u[b] u[a]\ndec u[a]\ncmp 0\njne u[a] l[@b]\nout u[b]\n",
    "var {[x],[y],[z]}\nin u[x]\n{u[y] = (u[x] * 3 + 7) / 2 - u[x] % 5}\n{u[z] = u[y] < u[x]}\nout u[z]\n",
    "var {[n]}\njmp l[main]\nproc fact {[k]}\n{u[k] = u[k] * 2}\npush u[k]\nret 0\nmain:\nset u[n] 5\n"
    "push u[n]\ncall l[fact]\npop u[n]\nout u[n]\n",
    "var {[f],[g]}\nset f[f] 2.5\n{f[g] = f[f] * f[f] + 0.125}\nout f[g]\nset u[f] 99999999999\n",
    "var {[a]}\nset u[a] u[missing]\n",
    "var {[a]}\nfrob u[a]\n",
    "def size 40\nvar {[h],[i]}\nanew u[h] size\nset u[i] 0\nloop:\naset u[h] u[i] u[i]\ninc u[i]\ncmp size\n"
    "jl u[i] l[loop]\nexit 0\n",
    "var {[p],[q]}\n{u[p] = u[q] + 1}\n{u[q] = u[p] * u[p] - (u[q] + 2) * 3}\n{u[p] = u[q] & 255 | 4}\n",
};
enum { kSourceCount = sizeof kSources / sizeof kSources[0], kThreads = 8, kRounds = 40 };

/* What one compile of a source gives, copied out of its context. */
struct Result {
  int32_t loaded;
  char error[256];
  int32_t plainSize, optimizedSize;
  unsigned char *plain, *optimized;
  char *listing;
  int32_t warnings;
  int32_t labels;
};

static unsigned char *Copy(const uint8_t *bytes, int32_t size) {
  unsigned char *copy = malloc(size > 0 ? (size_t)size : 1);
  if (copy && bytes && size > 0) memcpy(copy, bytes, (size_t)size);
  return copy;
}

static void Compile(BCCompilerContext *context, const char *source, struct Result *result) {
  memset(result, 0, sizeof *result);
  result->loaded = BCCompilerCtx_LoadSource(context, source);
  snprintf(result->error, sizeof result->error, "%s", BCCompilerCtx_GetLastError(context));
  result->warnings = BCCompilerCtx_GetWarningCount(context);
  result->labels = BCCompilerCtx_GetLabels(context, NULL);
  const uint8_t *image = BCCompilerCtx_CompileToMem(context, &result->plainSize);
  result->plain = Copy(image, result->plainSize);
  CHECK(BCCompilerCtx_OptimizeCommands(context, 1) == 1);
  image = BCCompilerCtx_CompileToMem(context, &result->optimizedSize);
  result->optimized = Copy(image, result->optimizedSize);
  const char *listing = BCCompilerCtx_GetAssembly(context);
  result->listing = malloc(strlen(listing) + 1);
  if (result->listing) strcpy(result->listing, listing);
}

static void Release(struct Result *result) {
  free(result->plain);
  free(result->optimized);
  free(result->listing);
}

static int Same(const struct Result *a, const struct Result *b) {
  return a->loaded == b->loaded && strcmp(a->error, b->error) == 0 && a->warnings == b->warnings &&
         a->labels == b->labels && a->plainSize == b->plainSize && a->optimizedSize == b->optimizedSize &&
         memcmp(a->plain, b->plain, (size_t)a->plainSize) == 0 &&
         memcmp(a->optimized, b->optimized, (size_t)a->optimizedSize) == 0 && strcmp(a->listing, b->listing) == 0;
}

static struct Result expected[kSourceCount];

struct Worker {
  int index;
  int mismatches;
};

static void *Work(void *argument) {
  struct Worker *worker = argument;
  BCCompilerContext *context = BCCompiler_NewContext();
  if (!context) {
    worker->mismatches = -1;
    return NULL;
  }
  for (int round = 0; round < kRounds; ++round) {
    /* Each thread walks the sources from its own start, so that at any time
     * different threads compile different sources. */
    const int source = (worker->index + round) % kSourceCount;
    struct Result got;
    Compile(context, kSources[source], &got);
    if (!Same(&got, &expected[source])) ++worker->mismatches;
    Release(&got);
  }
  BCCompiler_FreeContext(context);
  return NULL;
}

static void CheckThreads(void) {
  BCCompilerContext *context = BCCompiler_NewContext();
  CHECK(context != NULL);
  if (!context) return;
  for (int i = 0; i < kSourceCount; ++i) Compile(context, kSources[i], &expected[i]);
  BCCompiler_FreeContext(context);
  /* The table holds sources that load and sources that fail. */
  CHECK(expected[0].loaded == 1 && expected[4].loaded == 0 && expected[3].warnings == 1);

  pthread_t threads[kThreads];
  struct Worker workers[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    workers[i].index = i;
    workers[i].mismatches = 0;
    CHECK(pthread_create(&threads[i], NULL, Work, &workers[i]) == 0);
  }
  for (int i = 0; i < kThreads; ++i) {
    pthread_join(threads[i], NULL);
    if (workers[i].mismatches != 0) fprintf(stderr, "thread %d: %d mismatches\n", i, workers[i].mismatches);
    CHECK(workers[i].mismatches == 0);
  }
  /* The default context is one of them: the plain calls give the same. */
  for (int i = 0; i < kSourceCount; ++i) {
    struct Result plain;
    Compile(BCCompiler_Default(), kSources[i], &plain);
    CHECK(Same(&plain, &expected[i]));
    Release(&plain);
  }
  for (int i = 0; i < kSourceCount; ++i) Release(&expected[i]);
}

/* Two contexts and the default one keep their own program, error, texts and
 * image: work on one changes nothing another handed out. */
static void CheckIndependence(void) {
  BCCompilerContext *first = BCCompiler_NewContext(), *second = BCCompiler_NewContext();
  CHECK(first != NULL && second != NULL && first != second && first != BCCompiler_Default());
  CHECK(strcmp(BCCompilerCtx_GetLastError(first), "No error") == 0);
  CHECK(BCCompiler_LoadSource("var {[d]}\nset u[d] 3\nout u[d]\n") == 1);
  CHECK(BCCompilerCtx_LoadSource(first, "var {[a]}\nbogus u[a]\n") == 0);
  const char *firstError = BCCompilerCtx_GetLastError(first);
  const char *firstHeadline = BCCompilerCtx_GetErrorHeadline(first);
  CHECK(BCCompilerCtx_LoadSource(second, "push 1\npush 2\n") == 1);
  int32_t secondSize = 0;
  const uint8_t *secondImage = BCCompilerCtx_CompileToMem(second, &secondSize);
  const char *secondListing = BCCompilerCtx_GetAssembly(second);
  /* Calls on the other contexts leave these texts and the image alone. */
  int32_t defaultSize = 0;
  CHECK(BCCompiler_CompileToMem(&defaultSize) != NULL);
  CHECK(BCCompiler_GetAssembly() != NULL);
  CHECK(strcmp(firstError, "Unknown command: bogus, line 2") == 0);
  CHECK(strcmp(firstHeadline, "Unknown command: bogus") == 0);
  CHECK(strcmp(secondListing, "# push 1\rpush 1 \r# push 2\rpush 2 \r") == 0);
  CHECK(secondImage != NULL && secondSize == 9 + 16 && secondImage[1] == 0);
  CHECK(strcmp(BCCompiler_GetLastError(), "No error") == 0);
  CHECK(BCCompilerCtx_LoadSource(first, "var {[b]}\nset u[b] 4\n") == 1);
  const BCCompilerVariable *variables = NULL;
  CHECK(BCCompiler_GetVariables(&variables) == 1 && strcmp(variables[0].name, "d") == 0);
  CHECK(BCCompilerCtx_GetVariables(first, &variables) == 1 && strcmp(variables[0].name, "b") == 0);
  CHECK(BCCompilerCtx_GetVariables(second, &variables) == 0);
  /* The calls accept no NULL context; freeing NULL or the default does nothing. */
  CHECK(BCCompilerCtx_LoadSource(NULL, "exit 0") == 0);
  CHECK(strcmp(BCCompilerCtx_GetLastError(NULL), "") == 0 && strcmp(BCCompilerCtx_GetAssembly(NULL), "") == 0);
  CHECK(BCCompilerCtx_CompileToMem(NULL, &secondSize) == NULL);
  CHECK(BCCompilerCtx_GetLabels(NULL, NULL) == 0);
  BCCompiler_FreeContext(NULL);
  BCCompiler_FreeContext(BCCompiler_Default());
  CHECK(strcmp(BCCompiler_GetLastError(), "No error") == 0);
  BCCompiler_FreeContext(first);
  BCCompiler_FreeContext(second);
}

static void CheckVersion(void) {
  char macros[64];
  snprintf(macros, sizeof macros, "%d.%d.%d", ORBELC_VERSION_MAJOR, ORBELC_VERSION_MINOR, ORBELC_VERSION_PATCH);
  CHECK(strcmp(macros, ORBELC_VERSION_STRING) == 0);
  CHECK(strcmp(BCCompiler_Version(), ORBELC_VERSION_STRING) == 0);
  CHECK(strcmp(BCCompiler_Version(), ORBEL_PROJECT_VERSION) == 0);
}

int main(void) {
  CheckIndependence();
  CheckVersion();
  CheckThreads();
  return checks_status("compiler context host");
}
