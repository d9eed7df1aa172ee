/* A host written in C against orbel/orbelc_ext.h: the error record of each
 * kind of failure (code, line, operand, columns, reason) beside its message,
 * the warnings of a load, the line map before and after optimizing, the
 * labels with their positions, and the uncompressed image. */
#include <orbel/orbelc_ext.h>

#include <stdio.h>
#include <string.h>

#include "c_checks.h"

/* One source text that must fail to load, with the whole record expected for it. Operand repeats
   the number after "parameter" in the message and is -1 when the message has no such number. For
   example, in {u[r] = u[zz] + 1} the name zz fills columns 11 and 12, so the range is 11 to 13. */
struct ErrorCase {
  const char *source;
  const char *message;
  int32_t code, line, operand, columnBegin, columnEnd, reason;
};

/* Columns are 1-based; columnEnd is one past the last character. */
static const struct ErrorCase kErrors[] = {
    {"var {[r]}\n{u[r] = u[zz] + 1}", "Unknown variable: line 2 parameter 2", BCCOMPILER_ERROR_UNKNOWN_VARIABLE, 2, 2,
     11, 13, BCCOMPILER_REASON_UNKNOWN_NAME},
    /* A type mix in braces points at the operand of the other type. */
    {"var {[r],[a],[s]}\n{u[r] = u[a] + i[s]}", "Syntax error: line 2 parameter 3", BCCOMPILER_ERROR_SYNTAX, 2, 3, 16,
     20, BCCOMPILER_REASON_TYPE_MIX},
    {"var {[r]}\nset u[r] -1", "Syntax error: line 2 parameter 0", BCCOMPILER_ERROR_SYNTAX, 2, 0, 10, 12,
     BCCOMPILER_REASON_BARE_NEGATIVE},
    {"var {[x]}\nset f[x] 2.5e-3", "Syntax error: line 2 parameter 0", BCCOMPILER_ERROR_SYNTAX, 2, 0, 10, 16,
     BCCOMPILER_REASON_BARE_EXPONENT},
    {"var {[r]}\nset u[r] 1 ; c", "Syntax error: line 2 parameter 0", BCCOMPILER_ERROR_SYNTAX, 2, 0, 12, 13,
     BCCOMPILER_REASON_BAD_CHARACTER},
    {"var {[r]}\nset u[r] {u[r] + 1", "Syntax error: line 2 parameter 0", BCCOMPILER_ERROR_SYNTAX, 2, 0, 10, 11,
     BCCOMPILER_REASON_UNBALANCED_BRACKET},
    {"var {[r],[a]}\nset u[r] {(u[a] + 1}", "Syntax error: line 2 parameter 1", BCCOMPILER_ERROR_SYNTAX, 2, 1, 11,
     12, BCCOMPILER_REASON_UNBALANCED_BRACKET},
    {"var {[r],[a]}\nset u[r] {u[a] +}", "Syntax error: line 2 parameter 1", BCCOMPILER_ERROR_SYNTAX, 2, 1, 16, 17,
     BCCOMPILER_REASON_MISSING_OPERAND},
    {"var {[r]}\nset u[r] 1x", "Invalid numeric format: line 2 parameter 2", BCCOMPILER_ERROR_NUMERIC_FORMAT, 2, 2,
     10, 12, BCCOMPILER_REASON_NONE},
    {"var {[r]}\nset u[r] #1", "Invalid parameter combination for this command: set, line 2",
     BCCOMPILER_ERROR_INVALID_COMBINATION, 2, -1, 5, 9, BCCOMPILER_REASON_OPERAND_COUNT},
    {"var {[r]}\nset u[r] ?", "Syntax error: line 2 parameter 0", BCCOMPILER_ERROR_SYNTAX, 2, 0, 10, 11,
     BCCOMPILER_REASON_BAD_CHARACTER},
    {"var {[r]}\nset u[r] u[r", "Syntax error: line 2 parameter 2", BCCOMPILER_ERROR_SYNTAX, 2, 2, 10, 13,
     BCCOMPILER_REASON_UNBALANCED_BRACKET},
    {"var {[Count]}\ninc u[Count]", "Unknown variable: line 2 parameter 1", BCCOMPILER_ERROR_UNKNOWN_VARIABLE, 2, 1,
     7, 12, BCCOMPILER_REASON_CASE_MISMATCH},
    {"Top:\njmp l[Top]", "Missing label: top, line: 2", BCCOMPILER_ERROR_MISSING_LABEL, 2, -1, 7, 10,
     BCCOMPILER_REASON_CASE_MISMATCH},
    {"jmp l[nowhere]", "Missing label: nowhere, line: 1", BCCOMPILER_ERROR_MISSING_LABEL, 1, -1, 7, 14,
     BCCOMPILER_REASON_UNKNOWN_NAME},
    {"var {[r]}\nset u[r] size", "Invalid numeric format: line 2 parameter 2", BCCOMPILER_ERROR_NUMERIC_FORMAT, 2, 2,
     10, 14, BCCOMPILER_REASON_UNKNOWN_NAME},
    {"frob 1", "Unknown command: frob, line 1", BCCOMPILER_ERROR_UNKNOWN_COMMAND, 1, -1, 1, 5,
     BCCOMPILER_REASON_NONE},
    {"  inc 1 2 3 4", "Garbage at end of line: line 1", BCCOMPILER_ERROR_GARBAGE_AT_END, 1, -1, 13, 14,
     BCCOMPILER_REASON_NONE},
    {"a:\na:", "Label already declared: line 2", BCCOMPILER_ERROR_LABEL_TWICE, 2, -1, 1, 3, BCCOMPILER_REASON_NONE},
    {"var {[a]}\nvar {[b]}\nadd u[a] i[b]", "Invalid type combination: line 3", BCCOMPILER_ERROR_TYPE_COMBINATION, 3,
     -1, 5, 14, BCCOMPILER_REASON_TYPE_MIX},
    {"jmp l[@f]", "Couldn't resolve anonym label: line: 1", BCCOMPILER_ERROR_ANONYMOUS_LABEL, 1, -1, 7, 9,
     BCCOMPILER_REASON_NONE},
    {"proc f {[x], 5}", "Syntax error: line 1 parameter 0", BCCOMPILER_ERROR_SYNTAX, 1, 0, 14, 15,
     BCCOMPILER_REASON_NONE},
    /* Nothing written where the value belongs: the column after the line. */
    {"def k", "Invalid numeric format: line 1 parameter 0", BCCOMPILER_ERROR_NUMERIC_FORMAT, 1, 0, 6, 7,
     BCCOMPILER_REASON_MISSING_OPERAND},
    {"var {[a]}\nset u[a] \"-5\"", "Invalid type combination: line 2", BCCOMPILER_ERROR_TYPE_COMBINATION, 2, -1, 5,
     14, BCCOMPILER_REASON_TYPE_MIX},
    {"var {[r]}\n{u[r] = 5 5}", "Syntax error: line 2 parameter 0", BCCOMPILER_ERROR_SYNTAX, 2, 0, 1, 13,
     BCCOMPILER_REASON_NONE},
};

static void CheckErrors(void) {
  BCCompilerError error;
  CHECK(BCCompiler_GetErrorInfo(NULL) == 0);
  for (size_t i = 0; i < sizeof kErrors / sizeof kErrors[0]; ++i) {
    const struct ErrorCase *c = &kErrors[i];
    memset(&error, 0x55, sizeof error);
    if (BCCompiler_LoadSource(c->source) != 0) {
      fprintf(stderr, "case %zu loaded: %s\n", i, c->source);
      ++failures;
      continue;
    }
    CHECK(BCCompiler_GetErrorInfo(&error) == 1);
    if (strcmp(BCCompiler_GetLastError(), c->message) != 0 || error.code != c->code || error.line != c->line ||
        error.operand != c->operand || error.columnBegin != c->columnBegin || error.columnEnd != c->columnEnd ||
        error.reason != c->reason) {
      fprintf(stderr,
              "case %zu (%s):\n  got      \"%s\" code %d line %d operand %d columns %d-%d reason %d\n"
              "  expected \"%s\" code %d line %d operand %d columns %d-%d reason %d\n",
              i, c->source, BCCompiler_GetLastError(), error.code, error.line, error.operand, error.columnBegin,
              error.columnEnd, error.reason, c->message, c->code, c->line, c->operand, c->columnBegin,
              c->columnEnd, c->reason);
      ++failures;
    }
  }
  /* A successful load clears the record; a message set outside a load has a record too. */
  CHECK(BCCompiler_LoadSource("exit 0") == 1);
  CHECK(BCCompiler_GetErrorInfo(&error) == 1);
  CHECK(error.code == BCCOMPILER_ERROR_NONE && error.line == 0 && error.operand == -1 && error.columnBegin == 0);
  CHECK(BCCompiler_LoadSourceFile("/nonexistent/orbel/file.orb") == 0);
  CHECK(BCCompiler_GetErrorInfo(&error) == 1);
  CHECK(error.code == BCCOMPILER_ERROR_FILE_NOT_FOUND && error.line == 0 && error.operand == -1);
  CHECK(strcmp(BCCompiler_GetErrorHeadline(), "File not found: /nonexistent/orbel/file.orb") == 0);
  CHECK(BCCompiler_CompileToFile("/nonexistent/orbel/image.obx") == 0);
  CHECK(BCCompiler_GetErrorInfo(&error) == 1);
  CHECK(error.code == BCCOMPILER_ERROR_CANNOT_CREATE_FILE);
  CHECK(strcmp(BCCompiler_GetErrorHeadline(), "Can't create file: /nonexistent/orbel/image.obx") == 0);
}

/* Where the message names a more general fault: the reason and the
 * columns of the real one, its words, and the replacement that mends it,
 * while the message stays the catalogue's. */
static void CheckDiagnoses(void) {
  static const struct {
    const char *source, *message;
    int32_t reason, columnBegin, columnEnd;
    const char *hint;
  } kDiagnoses[] = {
      {"var {[a]}\nSET u[a] 1", "Unknown command: SET, line 2", BCCOMPILER_REASON_MNEMONIC_CASE, 1, 4, "set"},
      /* The operand fails first; the capitals are still the fault named, without a fix. */
      {"SET x 1", "Invalid numeric format: line 1 parameter 1", BCCOMPILER_REASON_MNEMONIC_CASE, 1, 4, ""},
      {"var {[a]}\nset i[a] a", "Invalid numeric format: line 2 parameter 2", BCCOMPILER_REASON_BARE_REGISTER, 10,
       11, "i[a]"},
      {"top:\njmp top", "Invalid numeric format: line 2 parameter 1", BCCOMPILER_REASON_BARE_LABEL, 5, 8, "l[top]"},
      {"var {[h],[v]}\naset u[h] 5 0", "Invalid type combination: line 2", BCCOMPILER_REASON_REGISTER_NEEDED, 11,
       12, ""},
      {"exit", "Invalid parameter combination for this command: exit, line 1", BCCOMPILER_REASON_OPERAND_COUNT, 1, 5,
       "exit 0"},
      {"var {[a]}\n{u[a] = U[a] + 1}", "Syntax error: line 2 parameter 0", BCCOMPILER_REASON_LETTER_CASE, 9, 13,
       "u[a]"},
      {"var {[a],[b]}\n{u[a] = u[b] * -u[b]}", "Syntax error: line 2 parameter 3", BCCOMPILER_REASON_UNARY_MINUS_IN_U,
       16, 21, "(0 - u[b])"},
      {"var {[a]}\nset u[a] {u[a] + 10%3}", "Syntax error: line 2 parameter 1",
       BCCOMPILER_REASON_PERCENT_AFTER_NUMBER, 18, 22, "10 % 3"},
  };
  BCCompilerError error;
  for (size_t i = 0; i < sizeof kDiagnoses / sizeof kDiagnoses[0]; ++i) {
    CHECK(BCCompiler_LoadSource(kDiagnoses[i].source) == 0);
    CHECK(BCCompiler_GetErrorInfo(&error) == 1);
    /* Each text is valid until the next call: keep copies. */
    char diagnosis[256], hint[256];
    snprintf(diagnosis, sizeof diagnosis, "%s", BCCompiler_GetErrorText(BCCOMPILER_TEXT_DIAGNOSIS));
    snprintf(hint, sizeof hint, "%s", BCCompiler_GetErrorText(BCCOMPILER_TEXT_HINT));
    if (strcmp(BCCompiler_GetLastError(), kDiagnoses[i].message) != 0 || error.reason != kDiagnoses[i].reason ||
        error.columnBegin != kDiagnoses[i].columnBegin || error.columnEnd != kDiagnoses[i].columnEnd ||
        strcmp(hint, kDiagnoses[i].hint) != 0 || diagnosis[0] == '\0') {
      fprintf(stderr, "diagnosis %zu (%s): \"%s\" reason %d columns %d-%d, diagnosis \"%s\", hint \"%s\"\n", i,
              kDiagnoses[i].source, BCCompiler_GetLastError(), error.reason, error.columnBegin, error.columnEnd,
              diagnosis, hint);
      ++failures;
    }
  }
  /* A message that names the fault has no diagnosis, and a part beyond the known ones gives "". */
  CHECK(BCCompiler_LoadSource("frob 1") == 0);
  CHECK(strcmp(BCCompiler_GetErrorText(BCCOMPILER_TEXT_DIAGNOSIS), "") == 0);
  CHECK(strcmp(BCCompiler_GetErrorText(BCCOMPILER_TEXT_HINT), "") == 0);
  CHECK(strcmp(BCCompiler_GetErrorText(99), "") == 0);
}

/* The message without its place, one case per way a message names it. */
static void CheckHeadlines(void) {
  static const struct {
    const char *source, *headline;
  } kHeadlines[] = {
      {"exit 0", "No error"},
      {"frob 1", "Unknown command: frob"},
      {"var {[r]}\nset u[r] #1", "Invalid parameter combination for this command: set"},
      {"  inc 1 2 3 4", "Garbage at end of line"},
      {"var {[r]}\nset u[r] 1x", "Invalid numeric format"},
      {"a:\na:", "Label already declared"},
      {"jmp l[@f]", "Couldn't resolve anonym label"},
      {"Top:\njmp l[Top]", "Missing label: top"},
      /* A line number that also appears in the name is not taken for the place. */
      {"jmp l[line2]\nexit 0", "Missing label: line2"},
  };
  for (size_t i = 0; i < sizeof kHeadlines / sizeof kHeadlines[0]; ++i) {
    BCCompiler_LoadSource(kHeadlines[i].source);
    if (strcmp(BCCompiler_GetErrorHeadline(), kHeadlines[i].headline) != 0) {
      fprintf(stderr, "headline of %s: got \"%s\", expected \"%s\" (message \"%s\")\n", kHeadlines[i].source,
              BCCompiler_GetErrorHeadline(), kHeadlines[i].headline, BCCompiler_GetLastError());
      ++failures;
    }
  }
}

static void CheckWarnings(void) {
  BCCompilerWarning warning;
  CHECK(BCCompiler_LoadSource("var {[a]}\nvar {[f]}\nset u[a] 99999999999\nset f[f] 1e39\nsiop 300\nsiop 254\n"
                              "set u[a] $FFFFFFFF\n{u[a] = $123456789}\nout u[a]\nout f[f]") == 1);
  CHECK(BCCompiler_GetWarningCount() == 4);
  CHECK(BCCompiler_GetWarning(0, &warning) == 1);
  CHECK(warning.code == BCCOMPILER_WARNING_INTEGER_RANGE && warning.line == 3);
  CHECK(warning.columnBegin == 10 && warning.columnEnd == 21);
  CHECK(warning.text != NULL && strstr(warning.text, "99999999999") != NULL);
  CHECK(BCCompiler_GetWarning(1, &warning) == 1);
  CHECK(warning.code == BCCOMPILER_WARNING_FLOAT_RANGE && warning.line == 4);
  CHECK(warning.columnBegin == 10 && warning.columnEnd == 14);
  CHECK(BCCompiler_GetWarning(2, &warning) == 1);
  CHECK(warning.code == BCCOMPILER_WARNING_PORT_RANGE && warning.line == 5);
  CHECK(warning.columnBegin == 6 && warning.columnEnd == 9);
  CHECK(BCCompiler_GetWarning(3, &warning) == 1);
  CHECK(warning.code == BCCOMPILER_WARNING_INTEGER_RANGE && warning.line == 8);
  CHECK(warning.columnBegin == 9 && warning.columnEnd == 19); /* the literal inside the brace group */
  CHECK(BCCompiler_GetWarning(4, &warning) == 0);
  CHECK(BCCompiler_GetWarning(-1, &warning) == 0);
  CHECK(BCCompiler_GetWarning(0, NULL) == 0);
  /* The next load starts a new list. */
  CHECK(BCCompiler_LoadSource("exit 0") == 1);
  CHECK(BCCompiler_GetWarningCount() == 0);
  /* The program's shape: a comparison dropped, a label never used, each named. */
  CHECK(BCCompiler_LoadSource("var {[a]}\nset u[a] 1\n  {u[a] == 3}\nspare:\nsiop 0\nout u[a]") == 1);
  CHECK(BCCompiler_GetWarningCount() == 2);
  CHECK(BCCompiler_GetWarning(0, &warning) == 1);
  CHECK(warning.code == BCCOMPILER_WARNING_NO_EFFECT && warning.line == 3);
  CHECK(warning.columnBegin == 3 && warning.columnEnd == 14);
  CHECK(strcmp(BCCompiler_WarningName(warning.code), "unused-value") == 0);
  CHECK(BCCompiler_GetWarning(1, &warning) == 1);
  CHECK(warning.code == BCCOMPILER_WARNING_UNUSED_LABEL && warning.line == 4);
  CHECK(warning.columnBegin == 1 && warning.columnEnd == 6);
  CHECK(strcmp(BCCompiler_WarningName(warning.code), "unused-label") == 0);
  CHECK(BCCompiler_WarningName(0) == NULL);
  CHECK(BCCompiler_WarningName(BCCOMPILER_WARNING_UNINITIALIZED) != NULL);
  CHECK(BCCompiler_WarningName(BCCOMPILER_WARNING_UNINITIALIZED + 1) == NULL);
}

/* Checks the map exactly for a known program, then only by its general rules after optimizing,
   where the instructions left over depend on the optimizer. */
static void CheckLineMap(void) {
  const uint32_t *pairs = NULL;
  /* Line 2 declares, line 3 expands into two instructions, line 5 is a label. */
  const char *source = "# counts\nvar {[a],[b]}\n{u[b] = u[a] * 2 + 1}\nset u[a] 1\nend:\nout u[a]\nexit 0";
  CHECK(BCCompiler_LoadSource(source) == 1);
  const int32_t count = BCCompiler_GetLineMap(&pairs);
  const uint32_t expected[] = {0, 3, 16, 3, 32, 3, 44, 4, 56, 6, 64, 7};
  CHECK(count == 6);
  /* The guard is needed because the comparison reads all twelve numbers, which would run past a
     shorter map. */
  if (count == 6) CHECK(memcmp(pairs, expected, sizeof expected) == 0);
  /* Every pair names the start of an instruction of the image, which ends after the last. */
  int32_t size = 0;
  const uint8_t *image = BCCompiler_CompileToMem(&size);
  CHECK(image != NULL && image[0] == 0);
  /* After optimizing, the map follows the rewritten program. */
  CHECK(BCCompiler_OptimizeCommands(1) == 1);
  /* The pointer is fetched again so that the loops below read the map of the rewritten program. */
  const int32_t optimized = BCCompiler_GetLineMap(&pairs);
  CHECK(optimized > 0 && optimized <= count);
  /* Even positions hold offsets, so this compares each offset with the one before it, starting at
     the second pair. They must rise strictly: no instruction may appear twice. */
  for (int32_t i = 1; i < optimized; ++i) CHECK(pairs[2 * i] > pairs[2 * i - 2]);
  for (int32_t i = 0; i < optimized; ++i) CHECK(pairs[2 * i + 1] >= 3 && pairs[2 * i + 1] <= 7);
  /* A null destination is allowed here and still yields the count, unlike in the error and warning
     getters, which return 0 for it. */
  CHECK(BCCompiler_GetLineMap(NULL) == optimized);
  /* A failed load leaves the empty program, whose map is empty. */
  CHECK(BCCompiler_LoadSource("frob") == 0);
  CHECK(BCCompiler_GetLineMap(&pairs) == 0);
}

struct LabelCase {
  const char *name;
  int32_t kind, address, line, columnBegin, columnEnd;
};

/* Checks the labels of the loaded program against `expected` (count entries). */
static void ExpectLabels(const char *what, const struct LabelCase *expected, int32_t count) {
  const BCCompilerLabel *labels = NULL;
  const int32_t got = BCCompiler_GetLabels(&labels);
  CHECK(BCCompiler_GetLabels(NULL) == got);
  if (got != count) {
    fprintf(stderr, "%s: %d labels, expected %d\n", what, got, count);
    ++failures;
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    const BCCompilerLabel *l = &labels[i];
    const struct LabelCase *e = &expected[i];
    if (strcmp(l->name, e->name) != 0 || l->kind != e->kind || l->address != e->address || l->line != e->line ||
        l->columnBegin != e->columnBegin || l->columnEnd != e->columnEnd) {
      fprintf(stderr, "%s, label %d:\n  got      %s kind %d address %d line %d columns %d-%d\n"
                      "  expected %s kind %d address %d line %d columns %d-%d\n",
              what, i, l->name, l->kind, l->address, l->line, l->columnBegin, l->columnEnd, e->name, e->kind,
              e->address, e->line, e->columnBegin, e->columnEnd);
      ++failures;
    }
  }
}

struct ReferenceCase {
  int32_t label, line, columnBegin, columnEnd;
};

static void ExpectReferences(const char *what, const struct ReferenceCase *expected, int32_t count) {
  const BCCompilerLabelReference *references = NULL;
  const int32_t got = BCCompiler_GetLabelReferences(&references);
  CHECK(BCCompiler_GetLabelReferences(NULL) == got);
  if (got != count) {
    fprintf(stderr, "%s: %d references, expected %d\n", what, got, count);
    ++failures;
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    const BCCompilerLabelReference *r = &references[i];
    const struct ReferenceCase *e = &expected[i];
    if (r->label != e->label || r->line != e->line || r->columnBegin != e->columnBegin ||
        r->columnEnd != e->columnEnd) {
      fprintf(stderr, "%s, reference %d: got label %d line %d columns %d-%d, expected label %d line %d columns %d-%d\n",
              what, i, r->label, r->line, r->columnBegin, r->columnEnd, e->label, e->line, e->columnBegin,
              e->columnEnd);
      ++failures;
    }
  }
}

static void CheckLabels(void) {
  /* Each kind, a name with capitals, an indented label and one after blanks
   * in "proc"; the comparison's own labels are not the user's. */
  const char *source =
      "var {[a],[b]}\n"          /* 1 */
      "jmp l[main]\n"            /* 2: 0 */
      "proc  Twice {[k]}\n"      /* 3: 8, pop */
      "add u[k] u[k] u[k]\n"     /* 4: 16 */
      "ret 0\n"                  /* 5: 32 */
      "main:\n"                  /* 6: 40 */
      "  @@:\n"                  /* 7: 40 */
      "{u[a] = u[b] < u[a]}\n"   /* 8: 40, cmp set jl set, label, set */
      "\tdone:  # the end\n"    /* 9 */
      "jmp l[@b]\n";             /* 10 */
  CHECK(BCCompiler_LoadSource(source) == 1);
  const struct LabelCase plain[] = {
      {"Twice", BCCOMPILER_LABEL_PROCEDURE, 8, 3, 7, 12},
      {"main", BCCOMPILER_LABEL_PLAIN, 40, 6, 1, 5},
      {"@@", BCCOMPILER_LABEL_ANONYMOUS, 40, 7, 3, 5},
      {"done", BCCOMPILER_LABEL_PLAIN, 96, 9, 2, 6},
  };
  ExpectLabels("plain", plain, 4);
  /* main from line 2, the anonymous label from line 10; the comparison's
   * jump to its own label is not the user's. */
  const struct ReferenceCase plainReferences[] = {{1, 2, 7, 11}, {2, 10, 7, 9}};
  ExpectReferences("plain", plainReferences, 2);

  /* Labels follow the optimizer: code removed before a label moves it, and a
   * label in code that was removed has no address. */
  source = "var {[a]}\n"   /* 1 */
           "in u[a]\n"     /* 2: 0 */
           "jmp l[go]\n"   /* 3: 8 */
           "dead:\n"       /* 4: 16, unreachable */
           "out u[a]\n"    /* 5: 16 */
           "go:\n"         /* 6: 24 */
           "out u[a]\n"    /* 7: 24 */
           "jmp l[go]\n";  /* 8 */
  CHECK(BCCompiler_LoadSource(source) == 1);
  const struct LabelCase before[] = {{"dead", BCCOMPILER_LABEL_PLAIN, 16, 4, 1, 5},
                                     {"go", BCCOMPILER_LABEL_PLAIN, 24, 6, 1, 3}};
  ExpectLabels("before optimizing", before, 2);
  CHECK(BCCompiler_OptimizeCommands(1) == 1);
  const struct LabelCase after[] = {{"dead", BCCOMPILER_LABEL_PLAIN, -1, 4, 1, 5},
                                    {"go", BCCOMPILER_LABEL_PLAIN, 8, 6, 1, 3}};
  ExpectLabels("after optimizing", after, 2);
  /* References are places in the source: optimizing leaves them. */
  const struct ReferenceCase goReferences[] = {{1, 3, 7, 9}, {1, 8, 7, 9}};
  ExpectReferences("after optimizing", goReferences, 2);
  /* The listing agrees. */
  CHECK(strstr(BCCompiler_GetAssembly(), "l_8: ") != NULL);

  /* Forward and backward anonymous references, each to its own @@, with
   * calls ahead of their label. */
  source = "var {[a]}\n"               /* 1 */
           "cmp 0\n"                   /* 2 */
           "je u[a] l[@f]\n"           /* 3 */
           "@@:\n"                     /* 4 */
           "call   l[twice]\n"         /* 5 */
           "@@:\n"                     /* 6 */
           "jne u[a] l[@b]\n"          /* 7 */
           "proc twice {[a]}\n"        /* 8 */
           "ret 0\n";                  /* 9 */
  CHECK(BCCompiler_LoadSource(source) == 1);
  const struct ReferenceCase anonymousReferences[] = {{0, 3, 11, 13}, {2, 5, 10, 15}, {1, 7, 12, 14}};
  ExpectReferences("anonymous", anonymousReferences, 3);

  /* A failed load leaves the empty program, without labels. */
  CHECK(BCCompiler_LoadSource("here:\njmp l[here]\nfrob\n") == 0);
  ExpectLabels("failed load", NULL, 0);
  ExpectReferences("failed load", NULL, 0);
  /* A missing file after it keeps the empty program, names and all. */
  CHECK(BCCompiler_LoadSourceFile("/nonexistent/orbel/file.orb") == 0);
  ExpectLabels("missing file after a failed load", NULL, 0);
  ExpectReferences("missing file after a failed load", NULL, 0);
  CHECK(BCCompiler_GetVariables(NULL) == 0 && BCCompiler_GetVariableInfo(NULL) == 0);
  /* After a load that worked, a missing file keeps that program's names. */
  CHECK(BCCompiler_LoadSource("var {[a]}\nhere:\njmp l[here]\n") == 1);
  CHECK(BCCompiler_LoadSourceFile("/nonexistent/orbel/file.orb") == 0);
  CHECK(BCCompiler_GetLabels(NULL) == 1 && BCCompiler_GetLabelReferences(NULL) == 1);
  CHECK(BCCompiler_GetVariables(NULL) == 1 && BCCompiler_GetVariableInfo(NULL) == 1);
}

static uint32_t Little32(const uint8_t *bytes) {
  return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

static void CheckRawImage(void) {
  /* Long enough for compression to pay, so the two images differ. */
  char source[4096] = "var {[a],[b]}\n";
  for (int i = 0; i < 100; ++i) strcat(source, "add u[a] u[a] u[b]\n");
  CHECK(BCCompiler_LoadSource(source) == 1);
  int32_t rawSize = 0, packedSize = 0;
  const uint8_t *raw = BCCompiler_CompileRawToMem(&rawSize);
  CHECK(raw != NULL && rawSize == 9 + 100 * 16);
  if (raw == NULL || rawSize != 9 + 100 * 16) return;
  CHECK(raw[0] == 0 && Little32(raw + 1) == 2 && Little32(raw + 5) == 0);
  /* The stream as the line map places it: add, form, size 16 at every 16 bytes. */
  CHECK(raw[9 + 2] == 16 && raw[9 + 16 + 2] == 16 && raw[9 + 1] == raw[9 + 16 + 1]);
  uint8_t firstInstruction[16];
  memcpy(firstInstruction, raw + 9, 16);
  /* The compressed image is unchanged by it: header and unpacked size. */
  const uint8_t *packed = BCCompiler_CompileToMem(&packedSize);
  CHECK(packed != NULL && packedSize < 9 + 100 * 16 && Little32(packed + 5) == 100 * 16 && Little32(packed + 1) == 2);
  CHECK(firstInstruction[3] == 0);
  /* Failures as BCCompiler_CompileToMem has them: the empty program after a failed load. */
  CHECK(BCCompiler_LoadSource("frob") == 0);
  CHECK(BCCompiler_CompileRawToMem(&rawSize) != NULL && rawSize == 9);
  CHECK(BCCompiler_CompileRawToMem(NULL) != NULL);
}

int main(void) {
  CheckErrors();
  CheckHeadlines();
  CheckDiagnoses();
  CheckWarnings();
  CheckLineMap();
  CheckLabels();
  CheckRawImage();
  return checks_status("compiler extension host");
}
