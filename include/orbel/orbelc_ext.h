/* orbelc extensions: calls beyond the seven BCCompiler_ functions of orbelc.h.
 *
 * A host that uses only orbelc.h sees no change in behaviour. These calls give
 * the last load's error as numbers (beside the unchanged message text), the
 * warnings of the last load, the line map, variables and labels of the
 * current program, an uncompressed image, and the library version. See the
 * "Extensions" section of docs/compiler.md. Each call works on the default
 * context, which the seven calls of orbelc.h use, under their threading
 * rule: one thread at a time; returned pointers stay valid until the next
 * call into the library. orbel/orbelc_context.h (included here) gives every
 * call in a form for independent contexts, which different threads may use
 * at once. Plain C; usable from C and C++. */
#ifndef ORBEL_ORBELC_EXT_H
#define ORBEL_ORBELC_EXT_H

#include <stdint.h>

#include "orbel/orbelc.h"

/* The library version, MAJOR.MINOR.PATCH; BCCompiler_Version gives the
 * version of the library loaded, these macros that of the headers. */
#define ORBELC_VERSION_MAJOR 0
#define ORBELC_VERSION_MINOR 1
#define ORBELC_VERSION_PATCH 0
#define ORBELC_VERSION_STRING "0.1.0"

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the loaded library ("0.1.0"), never NULL. */
ORBELC_API const char *BCCompiler_Version(void);

/* Error codes: one per message of the error catalogue. */
#define BCCOMPILER_ERROR_NONE 0
#define BCCOMPILER_ERROR_FILE_NOT_FOUND 1
#define BCCOMPILER_ERROR_UNKNOWN_COMMAND 2
#define BCCOMPILER_ERROR_INVALID_COMBINATION 3
#define BCCOMPILER_ERROR_GARBAGE_AT_END 4
#define BCCOMPILER_ERROR_SYNTAX 5
#define BCCOMPILER_ERROR_NUMERIC_FORMAT 6
#define BCCOMPILER_ERROR_VARIABLE_NAME 7
#define BCCOMPILER_ERROR_UNKNOWN_VARIABLE 8
#define BCCOMPILER_ERROR_LABEL_TWICE 9
#define BCCOMPILER_ERROR_TYPE_COMBINATION 10
#define BCCOMPILER_ERROR_ANONYMOUS_LABEL 11
#define BCCOMPILER_ERROR_MISSING_LABEL 12
#define BCCOMPILER_ERROR_DICTIONARY 13
#define BCCOMPILER_ERROR_NOTHING_TO_DO 14
#define BCCOMPILER_ERROR_CANNOT_CREATE_FILE 15
#define BCCOMPILER_ERROR_OUT_OF_MEMORY 16  /* "Out of memory" (see docs/compiler.md) */

/* Reasons: what the front end found, finer than the message. */
#define BCCOMPILER_REASON_NONE 0
#define BCCOMPILER_REASON_UNBALANCED_BRACKET 1  /* a [ ] ( ) { } without its partner */
#define BCCOMPILER_REASON_MISSING_OPERAND 2     /* an operator or instruction lacks an operand */
#define BCCOMPILER_REASON_BAD_NUMBER_START 3    /* a character that cannot start a number */
#define BCCOMPILER_REASON_TYPE_MIX 4            /* u, i and f values mixed in one expression */
#define BCCOMPILER_REASON_UNKNOWN_NAME 5        /* a variable, label or constant never declared */
#define BCCOMPILER_REASON_BARE_NEGATIVE 6       /* a negative immediate written without quotes */
#define BCCOMPILER_REASON_BARE_EXPONENT 7       /* a float with an exponent, written without quotes */
#define BCCOMPILER_REASON_CASE_MISMATCH 8       /* declared with capitals, referenced lower-cased */
#define BCCOMPILER_REASON_BAD_CHARACTER 9       /* a character the language does not use here */
#define BCCOMPILER_REASON_BAD_OPERATOR 10       /* an operator that does not exist or is misplaced */
#define BCCOMPILER_REASON_MNEMONIC_CASE 11      /* a known mnemonic written with capitals (SET) */
#define BCCOMPILER_REASON_BARE_REGISTER 12      /* a variable without its type letter and brackets (set a 5) */
#define BCCOMPILER_REASON_BARE_LABEL 13         /* a label without l[ ] (jmp loop) */
#define BCCOMPILER_REASON_REGISTER_NEEDED 14    /* an immediate where the instruction takes a register */
#define BCCOMPILER_REASON_CONVERSION_LETTERS 15 /* itf or fti with different letters on its operands */
#define BCCOMPILER_REASON_UNARY_MINUS_IN_U 16   /* unary minus in a u expression */
#define BCCOMPILER_REASON_OPERAND_COUNT 17      /* a number of operands the instruction never takes */
#define BCCOMPILER_REASON_LETTER_CASE 18        /* a type letter in capitals inside braces (U[a]) */
#define BCCOMPILER_REASON_LABEL_BLANK 19        /* a blank before a label's colon (loop :) */
#define BCCOMPILER_REASON_LIST_WITHOUT_BRACES 20 /* var's list not in braces (var [e]) */
#define BCCOMPILER_REASON_TARGET_NOT_VARIABLE 21 /* an assignment to something not a variable ({5 = u[a]}) */
#define BCCOMPILER_REASON_MINUS_AFTER_POSTFIX 22 /* u[x]++ - 1: the minus after ++ or -- reads as unary */
#define BCCOMPILER_REASON_PERCENT_AFTER_NUMBER 23 /* 10%3: a % right after a number is part of it */
#define BCCOMPILER_REASON_NEGATIVE_EXPONENT 24  /* 1e-5 inside braces */

typedef struct BCCompilerError {
  int32_t code;        /* BCCOMPILER_ERROR_* of the last message; NONE after a successful load */
  int32_t line;        /* 1-based source line, 0 when the message names none */
  int32_t operand;     /* operand number the message names, -1 when none */
  int32_t columnBegin; /* 1-based column of the first character at fault, 0 when unknown */
  int32_t columnEnd;   /* 1-based column one past the last character at fault */
  int32_t reason;      /* BCCOMPILER_REASON_* */
} BCCompilerError;

/* Fills *error for the current BCCompiler_GetLastError text. 1, or 0 for NULL. */
ORBELC_API int32_t BCCompiler_GetErrorInfo(BCCompilerError *error);

/* The current BCCompiler_GetLastError message without the place it names
 * ("Unknown command: frob, line 3" -> "Unknown command: frob", "Syntax error:
 * line 2 parameter 1" -> "Syntax error"), for tools that show the place
 * themselves. Valid until the next call into the library. */
ORBELC_API const char *BCCompiler_GetErrorHeadline(void);

/* More texts of the current error, valid until the next call into the
 * library; "" where there is none, and for another part.
 * DIAGNOSIS: the real fault in words where the message names a more general
 *   one ("mnemonics are lower case: set" for "SET u[a] 1");
 * HINT: a replacement for the text at the error's columns that mends it
 *   ("u[a]" for the "a" of "set a 5"). */
#define BCCOMPILER_TEXT_DIAGNOSIS 0
#define BCCOMPILER_TEXT_HINT 1
ORBELC_API const char *BCCompiler_GetErrorText(int32_t part);

/* Warning codes: the source is accepted, but the language wraps silently,
 * or the program has the shape of a classic mistake (found after the load,
 * on the program as loaded; a warning never changes the image or listing). */
#define BCCOMPILER_WARNING_INTEGER_RANGE 1  /* an integer literal beyond 32 bits */
#define BCCOMPILER_WARNING_FLOAT_RANGE 2    /* a float literal beyond the float range */
#define BCCOMPILER_WARNING_PORT_RANGE 3     /* siop to a port outside 0..254 */
#define BCCOMPILER_WARNING_NO_EFFECT 4      /* a brace statement whose value goes nowhere */
#define BCCOMPILER_WARNING_FALL_INTO_PROC 5 /* control reaches a proc line from the code above it */
#define BCCOMPILER_WARNING_UNREACHABLE 6    /* code after jmp, exit or ret that no label reaches */
#define BCCOMPILER_WARNING_UNREAD_VARIABLE 7 /* a variable written and never read */
#define BCCOMPILER_WARNING_STACK_DEPTH 8    /* a procedure's rets leave the data stack at different depths */
#define BCCOMPILER_WARNING_UNUSED_LABEL 9   /* a label defined and never used */
#define BCCOMPILER_WARNING_UNINITIALIZED 10 /* a register read before any write can reach it */

typedef struct BCCompilerWarning {
  int32_t code;        /* BCCOMPILER_WARNING_* */
  int32_t line;
  int32_t columnBegin; /* as in BCCompilerError */
  int32_t columnEnd;
  const char *text;    /* a one-line description, valid until the next load */
} BCCompilerWarning;

/* Warnings of the last load, in source order. */
ORBELC_API int32_t BCCompiler_GetWarningCount(void);
/* 1 and *warning filled for index 0..count-1, else 0. */
ORBELC_API int32_t BCCompiler_GetWarning(int32_t index, BCCompilerWarning *warning);
/* The name of a warning code, as tools let users turn it off ("unused-label"
 * for BCCOMPILER_WARNING_UNUSED_LABEL); NULL for a number that is no code.
 * Codes are 1, 2, ... up to the first that has no name. A fact of the
 * library, the same in every context. */
ORBELC_API const char *BCCompiler_WarningName(int32_t code);

/* The line map of the current program (after optimizing, if it was): pairs
 * of (byte address, 1-based source line), one per emitted instruction, in
 * address order, as 2 × count values at *pairs. Returns count. */
ORBELC_API int32_t BCCompiler_GetLineMap(const uint32_t **pairs);

/* The variables of the current program as compiled: each declared name
 * (var, proc parameters, and the expression compiler's temporaries) that the
 * program keeps, with its register number in the image (after optimizing,
 * if it was), in register order, as count entries at *variables (names as
 * declared; valid until the next call into the library). Returns count; 0
 * after a failed load (the empty program). */
typedef struct BCCompilerVariable {
  const char *name;
  int32_t registerNumber;
} BCCompilerVariable;
ORBELC_API int32_t BCCompiler_GetVariables(const BCCompilerVariable **variables);

/* Every variable the load declared, with what became of it in the program
 * as compiled, in the order of declaration (the load's register order). */
#define BCCOMPILER_VARIABLE_TEMPORARY 1     /* made by the expression compiler, not named by the source */
#define BCCOMPILER_VARIABLE_OPTIMIZED_OUT 2 /* the optimizer removed every use: no register holds it */
typedef struct BCCompilerVariableInfo {
  const char *name;         /* as declared; valid until the next load */
  int32_t registerNumber;   /* its register in the image; -1 when optimized out */
  int32_t declaredRegister; /* the register the load gave it (the unoptimized program's) */
  int32_t flags;            /* BCCOMPILER_VARIABLE_* */
} BCCompilerVariableInfo;
ORBELC_API int32_t BCCompiler_GetVariableInfo(const BCCompilerVariableInfo **variables);

/* Where the optimizer removed or merged a write to a register it kept, the
 * register does not hold the value the source gives its variable: while the
 * pc is in [begin, end), a debugger shows the variable as optimized out.
 * Sorted by register, then address; none unless the program was optimized. */
typedef struct BCCompilerValueGap {
  int32_t registerNumber; /* in the image, as in BCCompilerVariableInfo */
  uint32_t begin;         /* the first pc of the gap */
  uint32_t end;           /* one past the last: the end of the write that gives the value again */
} BCCompilerValueGap;
ORBELC_API int32_t BCCompiler_GetValueGaps(const BCCompilerValueGap **gaps);

/* The labels the source defines, in source order: "name:" lines, the
 * procedures of "proc" lines and the anonymous "@@:" labels (not the labels
 * the expression compiler makes), each with its address in the program as
 * compiled and where its name is written. */
#define BCCOMPILER_LABEL_PLAIN 0     /* name: */
#define BCCOMPILER_LABEL_PROCEDURE 1 /* proc name {...} */
#define BCCOMPILER_LABEL_ANONYMOUS 2 /* @@: (its name is "@@") */
typedef struct BCCompilerLabel {
  const char *name;    /* as written; valid until the next load */
  int32_t kind;        /* BCCOMPILER_LABEL_* */
  int32_t address;     /* byte address in the instruction stream; -1 when the optimizer removed the code there */
  int32_t line;        /* 1-based source line of the definition */
  int32_t columnBegin; /* 1-based column of the name's first character */
  int32_t columnEnd;   /* one past its last */
} BCCompilerLabel;
/* count entries at *labels, valid until the next call into the library;
 * 0 after a failed load (the empty program). */
ORBELC_API int32_t BCCompiler_GetLabels(const BCCompilerLabel **labels);

/* Where the source refers to its labels (operands l[name], l[@f], l[@b]),
 * in source order: the label by its index in BCCompiler_GetLabels' list and
 * the place of the name inside the brackets. Count entries at *references,
 * valid until the next call into the library; 0 after a failed load. */
typedef struct BCCompilerLabelReference {
  int32_t label;       /* index into the list of BCCompiler_GetLabels */
  int32_t line;        /* 1-based source line of the reference */
  int32_t columnBegin; /* 1-based column of the name's first character */
  int32_t columnEnd;   /* one past its last */
} BCCompilerLabelReference;
ORBELC_API int32_t BCCompiler_GetLabelReferences(const BCCompilerLabelReference **references);

/* The variables and constants the source declares, in source order, as the
 * labels are listed: each name of a var list or of a proc's parameters (the
 * first declaration of a name; the expression compiler's temporaries are
 * not listed) and each def, with where its name is written. */
#define BCCOMPILER_NAME_VARIABLE 0
#define BCCOMPILER_NAME_CONSTANT 1
typedef struct BCCompilerName {
  const char *name;       /* as declared; valid until the next load */
  int32_t kind;           /* BCCOMPILER_NAME_* */
  int32_t registerNumber; /* a variable's register as the load gave it (BCCompilerVariableInfo's
                             declaredRegister); -1 for a constant */
  int32_t line;           /* 1-based source line of the declaration */
  int32_t columnBegin;    /* 1-based column of the name's first character */
  int32_t columnEnd;      /* one past its last */
  const char *value;      /* a constant's text as defined ("5", "$FF", "-1" for "-1"); "" for a variable */
} BCCompilerName;
/* count entries at *names, valid until the next call into the library; 0
 * after a failed load (the empty program). */
ORBELC_API int32_t BCCompiler_GetNames(const BCCompilerName **names);

/* Where the source uses those names, in source order: a variable in
 * brackets (u[x], i[x], f[x], [x], and a var list that declares it again),
 * a constant as an operand or inside braces. The declaration itself is no
 * use. Count entries at *references, valid until the next call into the
 * library; 0 after a failed load. */
typedef struct BCCompilerNameReference {
  int32_t name;        /* index into the list of BCCompiler_GetNames */
  int32_t line;        /* 1-based source line of the use */
  int32_t columnBegin; /* 1-based column of the name's first character */
  int32_t columnEnd;   /* one past its last */
} BCCompilerNameReference;
ORBELC_API int32_t BCCompiler_GetNameReferences(const BCCompilerNameReference **references);

/* The image of BCCompiler_CompileToMem with the instruction stream left
 * uncompressed (unpacked size 0), which the runtime loads alike: for hosts
 * that run or check a program at once. Same ownership and failures as
 * BCCompiler_CompileToMem, whose own image stays compressed. */
ORBELC_API const uint8_t *BCCompiler_CompileRawToMem(int32_t *size);

#ifdef __cplusplus
}
#endif

#include "orbel/orbelc_context.h"

#endif
