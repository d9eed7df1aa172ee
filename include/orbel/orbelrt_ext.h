/* orbelrt extensions: calls beyond the nine ORBEL_ functions of orbelrt.h.
 *
 * A host that uses only orbelrt.h sees no change in behaviour; these calls add
 * per-instance user data, the reason and place a run ended, waiting for the
 * end of a run, instruction budgets, inspection of a stopped instance, single
 * stepping, breakpoints, image checking, engine choice, host traps, memory
 * limits and snapshots. See the
 * "Extensions" section of docs/runtime.md. Plain C; usable from C and C++.
 *
 * "Stopped" below means idle or paused: no run in progress. Calls that need a
 * stopped instance return 0 (or do nothing) while it runs. A NULL handle is
 * ignored by every call (result 0 or NULL). */
#ifndef ORBEL_ORBELRT_EXT_H
#define ORBEL_ORBELRT_EXT_H

#include <stddef.h>
#include <stdint.h>

#include "orbel/orbelrt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- User data ---------------------------------------------------------- */

/* One pointer per instance, NULL after ORBEL_new, kept by reset and setcode. A
 * port handler reaches it through the cpu handle it gets. */
ORBELRT_API void ORBEL_setuserdata(ORBEL_cpu *cpu, void *data);
ORBELRT_API void *ORBEL_getuserdata(ORBEL_cpu *cpu);

/* ---- Why and where a run ended ------------------------------------------ */

/* State of an instance. */
#define ORBEL_STATE_IDLE 0
#define ORBEL_STATE_RUNNING 1
#define ORBEL_STATE_PAUSED 2

/* How the last run (or step) ended. */
#define ORBEL_END_NONE 0             /* no run since the instance was made, loaded or reset */
#define ORBEL_END_PROGRAM 1          /* pc reached the end of the program */
#define ORBEL_END_EXIT 2             /* an `exit`; exitValue holds its operand */
#define ORBEL_END_PAUSED 3           /* ORBEL_pause */
#define ORBEL_END_CALL_STACK_FULL 4  /* a `call` found the call stack full */
#define ORBEL_END_DATA_STACK_FULL 5  /* a `push` found the data stack full */
#define ORBEL_END_BUDGET 6           /* the instruction budget was used up */
#define ORBEL_END_BREAKPOINT 7       /* pc reached a breakpoint */
#define ORBEL_END_RESET 8            /* ORBEL_reset or ORBEL_setcode stopped a running run (a reset
                                        of an idle or paused instance leaves ORBEL_END_NONE) */
#define ORBEL_END_STEP 9             /* ORBEL_step executed its one instruction */
#define ORBEL_END_TRAP 10            /* a port handler called ORBEL_trap; exitValue holds its code */
#define ORBEL_END_MEMORY_LIMIT 11    /* a `call` or `push` found the memory limit reached */
#define ORBEL_END_EMPTY_RET 12       /* a `ret` found the call stack empty, with ORBEL_setemptyretstop on */
/* Further reasons take the next free number; ORBEL_endreasonname names each. */

typedef struct ORBEL_runinfo {
  int32_t state;      /* ORBEL_STATE_* */
  int32_t reason;     /* ORBEL_END_* of the last run; ORBEL_END_NONE while the first run is in progress */
  uint32_t pc;        /* the instruction concerned: exit: the exit itself; stack full: the call or
                         push that failed; breakpoint, budget, pause, step: the next instruction to
                         execute; end of program: the program's length */
  uint32_t exitValue; /* ORBEL_END_EXIT: the operand's value (a register's bits or the immediate;
                         a register beyond the file, which exit does not check, gives 0) */
  uint64_t executed;  /* instructions the last run executed, counted while a budget is set; else 0;
                         1 after a step */
} ORBEL_runinfo;

/* Fills *info; 1 on success, 0 for a NULL handle or NULL info. A run that
 * ends by itself (end of program, exit, full stack, budget, breakpoint)
 * leaves the instance idle: ORBEL_start continues at pc. Only ORBEL_pause
 * leaves it paused; if the run ends by itself while a pause is under way,
 * the instance is paused and the reason is that end. */
ORBELRT_API int32_t ORBEL_getruninfo(ORBEL_cpu *cpu, ORBEL_runinfo *info);

/* ---- Waiting ------------------------------------------------------------ */

/* Blocks until no run is in progress (ended or paused) or `milliseconds` have
 * passed (negative: no limit). 1 if no run is in progress on return, 0 on
 * time-out. No polling: the worker signals the end of every run. Called
 * from a port handler of the instance's own run, 0 at once. */
ORBELRT_API int32_t ORBEL_wait(ORBEL_cpu *cpu, int32_t milliseconds);

/* ---- Instruction budget ------------------------------------------------- */

/* While stopped: the next runs (start or resume) may execute at most
 * `instructions` more program instructions in all, then stop with
 * ORBEL_END_BUDGET, at the same pc in every engine; ORBEL_start with a new
 * budget continues. 0 removes the budget. 1 if set, 0 while running. The
 * budget left is ORBEL_getbudget's result. Kept by reset and setcode; single
 * steps do not use it. A call or push that finds its stack full counts as
 * executed. */
ORBELRT_API int32_t ORBEL_setbudget(ORBEL_cpu *cpu, uint64_t instructions);
/* The budget left (0 when none is set); while running, as of the run's start. */
ORBELRT_API uint64_t ORBEL_getbudget(ORBEL_cpu *cpu);

/* ---- Inspection while stopped ------------------------------------------- */

typedef struct ORBEL_cpustate {
  uint32_t pc;
  uint32_t compareValue;
  uint32_t registerCount;  /* cells of the register file */
  uint32_t callDepth;      /* values on the call stack */
  uint32_t dataDepth;      /* values on the data stack */
  uint32_t codeLength;     /* bytes of the loaded instruction stream */
} ORBEL_cpustate;

/* 1 and *state filled while stopped; 0 while running. */
ORBELRT_API int32_t ORBEL_getstate(ORBEL_cpu *cpu, ORBEL_cpustate *state);
/* Copy `count` register cells from (to) number `first`. 1 on success, 0 while
 * running or when the range leaves the register file. */
ORBELRT_API int32_t ORBEL_getregisters(ORBEL_cpu *cpu, uint32_t first, uint32_t count, uint32_t *values);
ORBELRT_API int32_t ORBEL_setregisters(ORBEL_cpu *cpu, uint32_t first, uint32_t count, const uint32_t *values);

#define ORBEL_STACK_CALL 0
#define ORBEL_STACK_DATA 1
/* Copies up to `count` values of a stack, top first; the number copied, or -1
 * while running or for an unknown stack. */
ORBELRT_API int32_t ORBEL_getstack(ORBEL_cpu *cpu, int32_t stack, uint32_t count, uint32_t *values);
/* Length of the live array with that handle, or -1 (no such array, or running). */
ORBELRT_API int64_t ORBEL_getarraylength(ORBEL_cpu *cpu, uint32_t handle);
/* Copies elements first..first+count-1 of an array. 1 on success, 0 otherwise. */
ORBELRT_API int32_t ORBEL_getarray(ORBEL_cpu *cpu, uint32_t handle, uint32_t first, uint32_t count,
                                   uint32_t *values);

/* ---- Single step and breakpoints ---------------------------------------- */

/* While stopped and before the end of the program: executes exactly one
 * instruction on the calling thread (port handlers included) and returns 1;
 * the state (idle or paused) stays, the run info says ORBEL_END_STEP (or the
 * instruction's own end: exit, stack full). 0 while running or at the end.
 * Breakpoints and the budget do not apply to it. While the step executes,
 * the instance counts as neither stopped nor running: start, resume, pause
 * and the inspection calls return 0, reset, setcode and free wait for it. */
ORBELRT_API int32_t ORBEL_step(ORBEL_cpu *cpu);

/* While stopped: a run stops before executing the instruction at `address`
 * (ORBEL_END_BREAKPOINT), except the first instruction of a run or step, so a
 * start or resume at a breakpoint goes on. 1 if set, 0 if `address` is not an
 * instruction of the loaded program or the instance is running. Breakpoints
 * are cleared by ORBEL_setcode, kept by ORBEL_reset. When a run reaches a
 * breakpoint with its budget used up, the reason is the budget. */
ORBELRT_API int32_t ORBEL_setbreakpoint(ORBEL_cpu *cpu, uint32_t address);
/* 1 if a breakpoint was there and is removed. */
ORBELRT_API int32_t ORBEL_clearbreakpoint(ORBEL_cpu *cpu, uint32_t address);
ORBELRT_API void ORBEL_clearbreakpoints(ORBEL_cpu *cpu);

/* ---- Image checking ----------------------------------------------------- */

/* Checks an image without loading it: 1 if ORBEL_setcode would load it as
 * it is, else 0 with the validator's reason copied to `reason` (NUL-ended,
 * cut to reasonSize bytes; `reason` may be NULL). */
ORBELRT_API int32_t ORBEL_validate(const void *image, int32_t length, char *reason, int32_t reasonSize);
/* As ORBEL_setcode, but a malformed image is refused (0) and the instance is
 * left exactly as it was; 1 when loaded. */
ORBELRT_API int32_t ORBEL_trysetcode(ORBEL_cpu *cpu, const void *image, int32_t length);

/* ---- Engines ------------------------------------------------------------ */

/* While stopped: run this instance's programs on the engine named
 * "reference", "threaded" or "jit". 1 if taken; 0 if that engine is not
 * available here or the instance is running. New instances get the best
 * engine available. */
ORBELRT_API int32_t ORBEL_setengine(ORBEL_cpu *cpu, const char *name);
/* The name of the instance's engine. */
ORBELRT_API const char *ORBEL_getengine(ORBEL_cpu *cpu);

/* ---- Host traps ----------------------------------------------------------- */

/* Called from a port handler of cpu's own run or single step: ends that run
 * (or step) right after the handler's `in` or `out` returns, with
 * ORBEL_END_TRAP, `code` in exitValue and the address of that `in` or `out`
 * in pc; the instance stands after it (ORBEL_start continues there). The
 * trap is the end whatever else meets it: the budget used up by that
 * instruction, a breakpoint on the next, a pause under way (the instance is
 * then paused, with the trap as the reason). 1 if taken; 0 from anywhere
 * else (another thread, a handler of another instance, no run) and for a
 * second trap in the same handler call. */
ORBELRT_API int32_t ORBEL_trap(ORBEL_cpu *cpu, uint32_t code);

/* ---- Memory limit ----------------------------------------------------------- */

/* While stopped: the bytes the program's register file, array elements and
 * stack values may hold together, 4 bytes each (stacks count their values,
 * not their storage); 0, the default, sets no limit beyond the fixed counts.
 * An `anew` beyond it stores the handle 0, as beyond the count limits; a
 * `push` or `call` beyond it ends the run with ORBEL_END_MEMORY_LIMIT, pc on
 * that instruction, which did nothing. ORBEL_setcode of an image whose
 * register file does not fit loads the empty program; ORBEL_trysetcode
 * refuses it. A limit below the current use applies to further growth. Kept
 * by reset and setcode. 1 if set, 0 while running. */
ORBELRT_API int32_t ORBEL_setmemorylimit(ORBEL_cpu *cpu, uint64_t bytes);
ORBELRT_API uint64_t ORBEL_getmemorylimit(ORBEL_cpu *cpu);
/* The bytes counted against the limit (also without one); while running, as
 * of the start of the run. */
ORBELRT_API uint64_t ORBEL_getmemoryuse(ORBEL_cpu *cpu);

/* ---- Snapshots ------------------------------------------------------------- */

/* While stopped (idle or paused): the whole program state (pc, compared
 * value, selected port, registers, both stacks, the array table with its
 * handles, generations and free slots, the budget) and a digest of the
 * loaded program, as a versioned byte string (docs/snapshots.md). Returns
 * the bytes it takes, and writes them to `buffer` only when `capacity` is
 * at least that (so a first call with NULL, 0 asks for the size); -1 while
 * running or stepping. Breakpoints, the run info, the engine and the
 * memory limit are the instance's, not the snapshot's. */
ORBELRT_API int64_t ORBEL_snapshot(ORBEL_cpu *cpu, void *buffer, uint64_t capacity);
/* While idle, on an instance that holds the same program: installs the
 * state a snapshot holds; the instance is idle at the snapshot's pc, with
 * ORBEL_END_NONE as its last end, and ORBEL_start continues the run on
 * whatever engine it uses. The bytes are untrusted input: checked
 * completely, and refused (0, the reason copied as by ORBEL_validate, the
 * instance unchanged) unless every part is valid for this program and this
 * instance's limits. 1 if restored. */
ORBELRT_API int32_t ORBEL_restore(ORBEL_cpu *cpu, const void *bytes, uint64_t length, char *reason,
                                  int32_t reasonSize);

/* ---- Library version ---------------------------------------------------- */

/* The version of these headers; ORBEL_version() gives the library's own, the
 * same "MAJOR.MINOR.PATCH" when headers and library match. */
#define ORBEL_VERSION_MAJOR 0
#define ORBEL_VERSION_MINOR 1
#define ORBEL_VERSION_PATCH 0
ORBELRT_API const char *ORBEL_version(void);

/* ---- Ret on an empty call stack ------------------------------------------ */

/* A `ret` that finds the call stack empty goes on at address 0. With `on`
 * non-zero, such a ret ends the run instead (ORBEL_END_EMPTY_RET) with pc on
 * the ret and nothing else changed; it counts as executed, as a push that
 * finds its stack full does, and every engine stops there. ORBEL_start then
 * stops on it again unless the option is turned off, after which the run
 * goes on at address 0 as without it. The option belongs to the instance:
 * ORBEL_reset, ORBEL_setcode and ORBEL_restore keep it; new instances have it
 * off. Only while the instance is not running (idle or paused): 1 taken, 0
 * refused (running, or cpu NULL). Off, it costs no engine anything on a ret
 * that finds a return address. */
ORBELRT_API int32_t ORBEL_setemptyretstop(ORBEL_cpu *cpu, int32_t on);

/* ---- Names and lists ----------------------------------------------------- */

/* A short lower-case name of an ORBEL_END_* reason ("end of program", "trap",
 * "memory limit", ...), or NULL for a number that names no reason. */
ORBELRT_API const char *ORBEL_endreasonname(int32_t reason);
/* The engines available in this library and on this host, best last:
 * names for ORBEL_setengine; index 0 is "reference". NULL beyond the count. */
ORBELRT_API int32_t ORBEL_enginecount(void);
ORBELRT_API const char *ORBEL_enginename(int32_t index);

/* ---- User data with a destructor ----------------------------------------- */

/* `destroy` (NULL: none) is called once by ORBEL_free, after the worker has
 * ended, on the thread that frees, with the user data held then (also when
 * it is NULL). ORBEL_setuserdata does not call it for the data it replaces. */
ORBELRT_API void ORBEL_setuserdatadestructor(ORBEL_cpu *cpu, void (*destroy)(void *data));

/* ---- Loading with a reason ------------------------------------------------ */

/* As ORBEL_trysetcode; on refusal the reason is copied to `reason` (NUL-ended,
 * cut to reasonSize bytes; NULL allowed): the validator's, or why a valid
 * image was refused (the memory limit, no memory, called from the instance's
 * own port handler). On success `reason` holds the empty string. */
ORBELRT_API int32_t ORBEL_trysetcodereason(ORBEL_cpu *cpu, const void *image, int32_t length, char *reason,
                                           int32_t reasonSize);

/* ---- Worker stack ------------------------------------------------------- */

/* The smallest worker stack ORBEL_newwithstack makes, in bytes. */
#define ORBEL_MIN_WORKER_STACK (64u * 1024u)

/* As ORBEL_new, with the instance's worker thread (where its runs and port
 * handlers execute) on a stack of at least stackBytes, rounded up to whole
 * pages (the C library may reuse a larger stack of an ended thread). 0 gives
 * what ORBEL_new gives: the C library's default for new threads (with
 * glibc, the process's stack size limit, `ulimit -s`, usually 8 MiB). A size
 * below ORBEL_MIN_WORKER_STACK is raised to it. The C library keeps the
 * thread's thread-local storage at the top of the same stack. NULL when
 * memory or a thread with that stack cannot be had. */
ORBELRT_API ORBEL_cpu *ORBEL_newwithstack(uint64_t stackBytes);

/* ---- Instruction profile ------------------------------------------------ */

/* While stopped: on (non-zero) starts counting, from zero, every instruction
 * the instance's runs execute: per instruction address, and per call path
 * (the chain of calls on the call stack). Off (0) drops the counts; call it
 * before ORBEL_free, which does not. The counts are exact and kept by the
 * reference engine: a profiling host runs on it (ORBEL_setengine(cpu,
 * "reference")); runs on other engines are not counted. Runs with a budget
 * or breakpoints and single steps are, each executed instruction once. A
 * run that is not profiled costs what it did: the loop is chosen when the
 * run starts. 1 if done, 0 while
 * running or without memory for the counts. */
ORBELRT_API int32_t ORBEL_setprofiling(ORBEL_cpu *cpu, int32_t on);

/* While stopped and profiling: copies the count of each byte address of the
 * code (non-zero only where an instruction starts) to counts[0..capacity-1]
 * (counts may be NULL) and returns the code's length; -1 otherwise. */
ORBELRT_API int64_t ORBEL_getprofilecounts(ORBEL_cpu *cpu, uint64_t *counts, uint32_t capacity);

/* One call path: the calls on the call stack from the program's top level,
 * as a tree. Path 0 is the top level (parent 0, entry 0); any other path is
 * its parent's path plus one call, to the address `entry`. `executed`:
 * instructions executed with exactly this path on the call stack (the call
 * instruction counts in its caller's path, the ret in the callee's). */
typedef struct ORBEL_profilepath {
  uint32_t parent;
  uint32_t entry;
  uint64_t executed;
} ORBEL_profilepath;

/* While stopped and profiling: copies the paths (index order: a parent
 * before its children) to paths[0..capacity-1] (paths may be NULL) and
 * returns how many there are; -1 otherwise. */
ORBELRT_API int64_t ORBEL_getprofilepaths(ORBEL_cpu *cpu, ORBEL_profilepath *paths, uint32_t capacity);

/* ---- Translated regions (the JIT) --------------------------------------- */
/* One region of the program the JIT has translated: the stream addresses
 * [firstPc, endPc) and where its machine code lies. For profilers that see
 * machine addresses (Linux perf's /tmp/perf-PID.map, written by the tool's
 * `orbel run --perf-map`); the runtime itself writes no file. */
typedef struct ORBEL_jitregion {
  uint32_t firstPc;      /* the region's first instruction */
  uint32_t endPc;        /* the address after its last instruction */
  uint64_t codeAddress;  /* the first byte of its machine code */
  uint64_t codeSize;     /* bytes of machine code */
} ORBEL_jitregion;

/* While stopped: copies the instance's translated regions, oldest first, to
 * regions[0..capacity-1] (regions may be NULL) and returns how many there are
 * in all; 0 when the instance has none (another engine, nothing translated
 * yet, or a build without the JIT); -1 while running. The code addresses stay
 * valid while the program is loaded: a new program (setcode, trysetcode,
 * restore of another program) or a change of the budget mode drops them. */
ORBELRT_API int32_t ORBEL_getjitregions(ORBEL_cpu *cpu, ORBEL_jitregion *regions, int32_t capacity);

/* One block of a translated region: machine code from the region's
 * codeAddress + codeOffset up to the next block's (the last block's up to
 * bodyEnd of ORBEL_getjitblocks), translated from the instructions from pc on. */
typedef struct ORBEL_jitblock {
  uint32_t pc;
  uint32_t codeOffset;
} ORBEL_jitblock;

/* While stopped: copies the blocks of region `region` (an index into
 * ORBEL_getjitregions' list), in the order of their code, to
 * blocks[0..capacity-1] (blocks may be NULL), sets *bodyEnd (if not NULL) to
 * the offset where the blocks' code ends and the region's exits and slow
 * paths begin, and returns how many blocks there are; -1 for no such region
 * or while running. */
ORBELRT_API int32_t ORBEL_getjitblocks(ORBEL_cpu *cpu, int32_t region, ORBEL_jitblock *blocks, int32_t capacity,
                                       uint32_t *bodyEnd);

#ifdef __cplusplus
}
#endif

#endif
