/* orbelc extensions: calls beyond the seven BCCompiler_ functions of orbelc.h.
 *
 * A host that uses only orbelc.h sees no change in behaviour. These calls give
 * the last load's error as numbers (beside the unchanged message text), the
 * warnings of the last load, and the line map of the current program. See the
 * "Extensions" section of docs/compiler.md. Same threading rule as orbelc.h:
 * one thread at a time; returned pointers stay valid until the next call into
 * the library. Plain C; usable from C and C++. */
#ifndef ORBEL_ORBELC_EXT_H
#define ORBEL_ORBELC_EXT_H

#include <stdint.h>

#include "orbel/orbelc.h"

#ifdef __cplusplus
extern "C" {
#endif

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

/* Texts of the current error, for tools that show the place themselves.
 * Valid until the next call into the library.
 * HEADLINE: the BCCompiler_GetLastError message without the place it names
 *   ("Unknown command: frob, line 3" -> "Unknown command: frob", "Syntax
 *   error: line 2 parameter 1" -> "Syntax error");
 * DIAGNOSIS: the real fault in words where the message names a more general
 *   one ("mnemonics are lower case: set" for "SET u[a] 1"), else "";
 * HINT: a suggested fix of the text at the error's columns, else "".
 * Another part gives "". */
#define BCCOMPILER_TEXT_HEADLINE 0
#define BCCOMPILER_TEXT_DIAGNOSIS 1
#define BCCOMPILER_TEXT_HINT 2
ORBELC_API const char *BCCompiler_GetErrorText(int32_t part);

/* Warning codes: the source is accepted, but the language wraps silently. */
#define BCCOMPILER_WARNING_INTEGER_RANGE 1  /* an integer literal beyond 32 bits */
#define BCCOMPILER_WARNING_FLOAT_RANGE 2    /* a float literal beyond the float range */
#define BCCOMPILER_WARNING_PORT_RANGE 3     /* siop to a port outside 0..254 */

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

/* The line map of the current program (after optimizing, if it was): pairs
 * of (byte address, 1-based source line), one per emitted instruction, in
 * address order, as 2 × count values at *pairs. Returns count. */
ORBELC_API int32_t BCCompiler_GetLineMap(const uint32_t **pairs);

/* The variables of the current program: each declared name (var, proc
 * parameters) with its register number, in register order, as count entries
 * at *variables (names as declared; valid until the next call into the
 * library). Returns count; 0 after a failed load (the empty program). */
typedef struct BCCompilerVariable {
  const char *name;
  int32_t registerNumber;
} BCCompilerVariable;
ORBELC_API int32_t BCCompiler_GetVariables(const BCCompilerVariable **variables);

#ifdef __cplusplus
}
#endif

#endif
