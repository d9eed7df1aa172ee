/* A host written in C against the extension header: user data, run info,
 * waiting, budgets, inspection, single steps, breakpoints and image checks.
 * Exits non-zero on the first wrong result. */
#include <orbel/orbelrt.h>
#include <orbel/orbelrt_ext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "c_host_support.h"

/* Filling a stack to its 16 Mi values grows it chunk by chunk, which the
 * sanitizers' and valgrind's realloc (always a copy) make quadratic: those
 * runs skip it (the sanitizer builds define ORBEL_SKIP_FULL_STACKS, the leak
 * check sets the variable of that name); the internal tests cover full
 * stacks with a small depth limit there. */
static int skip_full_stacks(void) {
#ifdef ORBEL_SKIP_FULL_STACKS
  return 1;
#else
  return getenv("ORBEL_SKIP_FULL_STACKS") != NULL;
#endif
}
/* The known program: r2 sums r1 = n, n-1, ..., 1, each partial sum pushed
 * and output by a subroutine; then an array of 4 gets the sum at index 1 and
 * `exit r2` ends the run.
 *   set r1 n; set r2 0
 *   loop: add r2 r1; push r2; call sub; dec r1; cmp 0; jg r1 loop
 *   anew r3 4; aset r3 r2 1; exit r2
 *   sub: pop r4; out r4; ret */
static uint32_t SUB, EXIT_AT, LOOP, CMP_AT;
static program sums(uint32_t n) {
  program p = {0};
  put(&p, F_UM2, OP_SET, 2, 1, n, 0);
  put(&p, F_UM2, OP_SET, 2, 2, 0, 0);
  LOOP = put(&p, F_UR, OP_ADD, 2, 2, 1, 0);
  put(&p, F_U, OP_PUSH, 1, 2, 0, 0);
  uint32_t call = put(&p, F_L, OP_CALL, 1, 0, 0, 0);
  put(&p, F_U, OP_DEC, 1, 1, 0, 0);
  CMP_AT = put(&p, F_UM, OP_CMP, 1, 0, 0, 0);
  put(&p, F_UL, OP_JG, 2, 1, LOOP, 0);
  put(&p, F_UM2, OP_ANEW, 2, 3, 4, 0);
  put(&p, F_URM, OP_ASET, 3, 3, 2, 1);
  EXIT_AT = put(&p, F_U, OP_EXIT, 1, 2, 0, 0);
  SUB = put(&p, F_U, OP_POP, 1, 4, 0, 0);
  put(&p, F_U, OP_OUT, 1, 4, 0, 0);
  put(&p, F_UM, OP_RET, 1, 0, 0, 0);
  patch(&p, call, 0, SUB);
  return p;
}
/* Instructions sums(n) executes up to and including its exit. */
static uint64_t sums_length(uint32_t n) { return 2 + 9ull * n + 3; }

/* Endless: inc r1; out r1; jmp 0. */
static program counting_forever(void) {
  program p = {0};
  put(&p, F_U, OP_INC, 1, 1, 0, 0);
  put(&p, F_U, OP_OUT, 1, 1, 0, 0);
  put(&p, F_L, OP_JMP, 1, 0, 0, 0);
  return p;
}

/* ---- Output through user data -------------------------------------------- */

/* What one instance's port 0 received. The handler finds it through the
 * instance's user data; the host reads it only after ORBEL_wait or a stop,
 * which order the handler's writes before the host's reads. */
typedef struct {
  uint32_t values[100000];
  size_t count;
} output;

static void out_port(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  (void)r2;
  (void)r3;
  output *log = ORBEL_getuserdata(cpu);
  if (log == NULL || port != 0 || direction != ORBEL_PORT_OUT) return;
  if (log->count < sizeof log->values / sizeof log->values[0]) log->values[log->count] = *r1;
  __atomic_add_fetch(&log->count, 1, __ATOMIC_RELAXED);
}

static ORBEL_cpu *new_instance(output *log) {
  ORBEL_cpu *cpu = ORBEL_new();
  CHECK(cpu != NULL);
  CHECK(ORBEL_getuserdata(cpu) == NULL);
  ORBEL_setuserdata(cpu, log);
  ORBEL_addioporthandler(cpu, 0, out_port);
  return cpu;
}

static void sleep_a_little(void) {
  struct timespec t = {0, 100000};
  nanosleep(&t, NULL);
}

static output logs[4];

/* Two instances, one handler: each run's values land in its own user data. */
static void test_user_data(void) {
  ORBEL_cpu *a = new_instance(&logs[0]), *b = new_instance(&logs[1]);
  program p = sums(3);
  load(a, &p);
  p = sums(4);
  load(b, &p);
  CHECK(ORBEL_start(a) == 1);
  CHECK(ORBEL_start(b) == 1);
  CHECK(ORBEL_wait(a, -1) == 1);
  CHECK(ORBEL_wait(b, -1) == 1);
  CHECK_EQ(logs[0].count, 3);
  CHECK_EQ(logs[0].values[2], 6);
  CHECK_EQ(logs[1].count, 4);
  CHECK_EQ(logs[1].values[3], 10);
  ORBEL_reset(a);
  program q = counting_forever();
  load(a, &q);
  CHECK(ORBEL_getuserdata(a) == &logs[0]); /* kept by reset and setcode */
  ORBEL_setuserdata(a, NULL);
  CHECK(ORBEL_getuserdata(a) == NULL);
  CHECK(ORBEL_getuserdata(NULL) == NULL);
  ORBEL_setuserdata(NULL, &logs[0]);
  ORBEL_free(a);
  ORBEL_free(b);
}

/* Every way a run can end, with its state, reason, pc and exit value. */
static void test_end_reasons(void) {
  memset(&logs[0], 0, sizeof logs[0]);
  ORBEL_cpu *cpu = new_instance(&logs[0]);
  ORBEL_runinfo info = info_of(cpu);
  CHECK_EQ(info.state, ORBEL_STATE_IDLE);
  CHECK_EQ(info.reason, ORBEL_END_NONE);
  CHECK_EQ(info.executed, 0);
  CHECK(ORBEL_getruninfo(cpu, NULL) == 0);
  CHECK(ORBEL_getruninfo(NULL, &info) == 0);

  /* End of the program: pc is the program's length. */
  program p = {0};
  put(&p, F_UM2, OP_SET, 2, 1, 1, 0);
  put(&p, F_U, OP_OUT, 1, 1, 0, 0);
  load(cpu, &p);
  CHECK_EQ(info_of(cpu).reason, ORBEL_END_NONE);
  run_to_end(cpu);
  info = info_of(cpu);
  CHECK_EQ(info.state, ORBEL_STATE_IDLE);
  CHECK_EQ(info.reason, ORBEL_END_PROGRAM);
  CHECK_EQ(info.pc, p.length);
  CHECK_EQ(info.executed, 0); /* no budget set */

  /* exit with a register: its value; with an immediate: the immediate. */
  p = sums(10);
  load(cpu, &p);
  run_to_end(cpu);
  info = info_of(cpu);
  CHECK_EQ(info.reason, ORBEL_END_EXIT);
  CHECK_EQ(info.pc, EXIT_AT);
  CHECK_EQ(info.exitValue, 55);
  p = (program){0};
  put(&p, F_UM, OP_EXIT, 1, 0xFFFFFFF9u, 0, 0);
  put(&p, F_U, OP_EXIT, 1, 100000, 0, 0); /* a register beyond the file: unchecked, reports 0 */
  load(cpu, &p);
  run_to_end(cpu);
  info = info_of(cpu);
  CHECK_EQ(info.reason, ORBEL_END_EXIT);
  CHECK_EQ(info.pc, 0);
  CHECK_EQ(info.exitValue, 0xFFFFFFF9u);
  run_to_end(cpu);
  info = info_of(cpu);
  CHECK_EQ(info.pc, 8);
  CHECK_EQ(info.exitValue, 0);

  ORBEL_cpustate state;
  /* Full stacks: pc on the call or push that failed. */
  if (!skip_full_stacks()) {
  p = (program){0};
  put(&p, F_UM2, OP_SET, 2, 1, 1, 0);
  uint32_t self = put(&p, F_L, OP_CALL, 1, 0, 0, 0);
  patch(&p, self, 0, self);
  load(cpu, &p);
  run_to_end(cpu);
  info = info_of(cpu);
  CHECK_EQ(info.reason, ORBEL_END_CALL_STACK_FULL);
  CHECK_EQ(info.pc, self);
  CHECK(ORBEL_getstate(cpu, &state) == 1);
  CHECK_EQ(state.callDepth, 16u << 20);
  CHECK_EQ(state.pc, self);
  p = (program){0};
  put(&p, F_UM2, OP_SET, 2, 1, 1, 0);
  uint32_t push = put(&p, F_U, OP_PUSH, 1, 1, 0, 0);
  put(&p, F_L, OP_JMP, 1, push, 0, 0);
  load(cpu, &p);
  run_to_end(cpu);
  info = info_of(cpu);
  CHECK_EQ(info.reason, ORBEL_END_DATA_STACK_FULL);
  CHECK_EQ(info.pc, push);
  }

  /* Pause: state paused, pc the next instruction; resume, then reset. */
  p = counting_forever();
  load(cpu, &p);
  CHECK(ORBEL_start(cpu) == 1);
  info = info_of(cpu);
  CHECK_EQ(info.state, ORBEL_STATE_RUNNING);
  CHECK_EQ(info.reason, ORBEL_END_NONE); /* the first run is still in progress */
  CHECK(ORBEL_pause(cpu) == 1);
  info = info_of(cpu);
  CHECK_EQ(info.state, ORBEL_STATE_PAUSED);
  CHECK_EQ(info.reason, ORBEL_END_PAUSED);
  CHECK(info.pc == 0 || info.pc == 8 || info.pc == 16);
  CHECK(ORBEL_getstate(cpu, &state) == 1);
  CHECK_EQ(state.pc, info.pc);
  CHECK(ORBEL_resume(cpu) == 1);
  CHECK_EQ(info_of(cpu).reason, ORBEL_END_PAUSED); /* the last run's end, while the next one runs */
  ORBEL_reset(cpu);
  info = info_of(cpu);
  CHECK_EQ(info.state, ORBEL_STATE_IDLE);
  CHECK_EQ(info.reason, ORBEL_END_RESET);
  CHECK(info.pc == 0 || info.pc == 8 || info.pc == 16);
  ORBEL_reset(cpu); /* nothing was running */
  CHECK_EQ(info_of(cpu).reason, ORBEL_END_NONE);
  CHECK(ORBEL_start(cpu) == 1);
  load(cpu, &p); /* setcode stops the run too */
  CHECK_EQ(info_of(cpu).reason, ORBEL_END_RESET);
  ORBEL_free(cpu);
}

static void test_wait(void) {
  ORBEL_cpu *cpu = new_instance(NULL);
  CHECK(ORBEL_wait(cpu, 0) == 1); /* idle: at once */
  CHECK(ORBEL_wait(cpu, -1) == 1);
  CHECK(ORBEL_wait(NULL, 10) == 0);
  program p = counting_forever();
  load(cpu, &p);
  CHECK(ORBEL_start(cpu) == 1);
  CHECK(ORBEL_wait(cpu, 0) == 0);
  CHECK(ORBEL_wait(cpu, 20) == 0); /* times out: the run goes on */
  CHECK(ORBEL_isrunning(cpu) == 1);
  CHECK(ORBEL_pause(cpu) == 1);
  CHECK(ORBEL_wait(cpu, -1) == 1); /* paused: no run in progress */
  CHECK(ORBEL_resume(cpu) == 1);
  CHECK(ORBEL_wait(cpu, 5) == 0);
  ORBEL_reset(cpu);
  CHECK(ORBEL_wait(cpu, 0) == 1);
  p = sums(1000);
  load(cpu, &p);
  CHECK(ORBEL_start(cpu) == 1);
  CHECK(ORBEL_wait(cpu, 60000) == 1);
  CHECK(ORBEL_isrunning(cpu) == 0);
  CHECK_EQ(info_of(cpu).reason, ORBEL_END_EXIT);
  ORBEL_free(cpu);
}

/* pcs[k]: pc after k single steps from pc 0, up to the exit; returns the
 * number of steps, filling out with the port output. */
static uint64_t step_through(ORBEL_cpu *cpu, uint32_t *pcs, uint64_t capacity) {
  ORBEL_reset(cpu);
  ORBEL_cpustate state;
  CHECK(ORBEL_getstate(cpu, &state) == 1);
  pcs[0] = state.pc;
  uint64_t steps = 0;
  for (;;) {
    CHECK(steps + 1 < capacity);
    if (steps + 1 >= capacity) break;
    CHECK(ORBEL_step(cpu) == 1);
    ORBEL_runinfo info = info_of(cpu);
    CHECK_EQ(info.state, ORBEL_STATE_IDLE);
    CHECK(ORBEL_getstate(cpu, &state) == 1);
    pcs[++steps] = state.pc;
    if (info.reason == ORBEL_END_EXIT) break;
    CHECK_EQ(info.reason, ORBEL_END_STEP);
    CHECK_EQ(info.pc, state.pc);
  }
  return steps;
}

static uint32_t pcs[20000];

/* Budgets stop where single steps say, every time, and runs resume. */
static void test_budget(void) {
  output *log = &logs[0];
  memset(log, 0, sizeof *log);
  ORBEL_cpu *cpu = new_instance(log);
  const uint32_t n = 200;
  program p = sums(n);
  load(cpu, &p);
  const uint64_t total = step_through(cpu, pcs, sizeof pcs / sizeof pcs[0]);
  CHECK_EQ(total, sums_length(n));
  CHECK_EQ(ORBEL_getbudget(cpu), 0);

  srand(12345);
  for (int i = 0; i < 1000; ++i) {
    const uint64_t budget = 1 + (uint64_t)rand() % (total - 1);
    ORBEL_reset(cpu);
    CHECK(ORBEL_setbudget(cpu, budget) == 1);
    CHECK_EQ(ORBEL_getbudget(cpu), budget);
    run_to_end(cpu);
    ORBEL_runinfo info = info_of(cpu);
    CHECK_EQ(info.state, ORBEL_STATE_IDLE);
    CHECK_EQ(info.reason, ORBEL_END_BUDGET);
    CHECK_EQ(info.pc, pcs[budget]);
    CHECK_EQ(info.executed, budget);
    CHECK_EQ(ORBEL_getbudget(cpu), 0);
    /* Used up: a start runs nothing and stops at once. */
    run_to_end(cpu);
    info = info_of(cpu);
    CHECK_EQ(info.reason, ORBEL_END_BUDGET);
    CHECK_EQ(info.pc, pcs[budget]);
    CHECK_EQ(info.executed, 0);
    if (failures > 20) break;
  }

  /* Resumption: budget after budget, the run lands where one budget of the
   * sum would have, with the same output. */
  memset(log, 0, sizeof *log);
  ORBEL_reset(cpu);
  uint64_t done = 0;
  const uint64_t slices[] = {1, 2, 3, 50, 7, 999, 13};
  for (size_t i = 0; i < sizeof slices / sizeof slices[0]; ++i) {
    CHECK(ORBEL_setbudget(cpu, slices[i]) == 1);
    run_to_end(cpu);
    done += slices[i];
    CHECK_EQ(info_of(cpu).pc, pcs[done]);
    CHECK_EQ(info_of(cpu).executed, slices[i]);
  }
  CHECK(ORBEL_setbudget(cpu, total) == 1); /* more than the rest */
  run_to_end(cpu);
  ORBEL_runinfo info = info_of(cpu);
  CHECK_EQ(info.reason, ORBEL_END_EXIT);
  CHECK_EQ(info.executed, total - done);
  CHECK_EQ(ORBEL_getbudget(cpu), done);
  CHECK_EQ(log->count, n);
  CHECK_EQ(log->values[n - 1], n * (n + 1) / 2);

  /* A pause during a budgeted run keeps the budget left; removing it
   * (budget 0) runs without a limit. */
  program q = counting_forever();
  load(cpu, &q);
  CHECK(ORBEL_setbudget(cpu, 3000000000ull) == 1);
  CHECK(ORBEL_start(cpu) == 1);
  CHECK(ORBEL_setbudget(cpu, 5) == 0); /* running */
  while (__atomic_load_n(&log->count, __ATOMIC_RELAXED) < 1000) sleep_a_little();
  CHECK(ORBEL_pause(cpu) == 1);
  info = info_of(cpu);
  CHECK_EQ(info.reason, ORBEL_END_PAUSED);
  CHECK(info.executed > 0);
  CHECK_EQ(ORBEL_getbudget(cpu), 3000000000ull - info.executed);
  CHECK(ORBEL_setbudget(cpu, 0) == 1);
  CHECK_EQ(ORBEL_getbudget(cpu), 0);
  CHECK(ORBEL_resume(cpu) == 1);
  CHECK(ORBEL_wait(cpu, 5) == 0);
  CHECK(ORBEL_pause(cpu) == 1);
  CHECK_EQ(info_of(cpu).executed, 0);
  ORBEL_free(cpu);
}

/* Registers, compareValue, stacks and arrays of a program whose values are
 * known, stopped at a breakpoint inside its subroutine and at its end. */
static void test_inspection(void) {
  ORBEL_cpu *cpu = new_instance(NULL);
  program p = sums(10);
  load(cpu, &p);
  CHECK(ORBEL_setbreakpoint(cpu, SUB) == 1);
  run_to_end(cpu); /* first pass through the loop: r1 10, r2 10, pushed 10 */
  ORBEL_runinfo info = info_of(cpu);
  CHECK_EQ(info.reason, ORBEL_END_BREAKPOINT);
  CHECK_EQ(info.pc, SUB);
  ORBEL_cpustate state;
  CHECK(ORBEL_getstate(cpu, &state) == 1);
  CHECK_EQ(state.pc, SUB);
  CHECK_EQ(state.registerCount, 255);
  CHECK_EQ(state.callDepth, 1);
  CHECK_EQ(state.dataDepth, 1);
  CHECK_EQ(state.codeLength, p.length);
  uint32_t regs[5] = {0};
  CHECK(ORBEL_getregisters(cpu, 0, 5, regs) == 1);
  CHECK_EQ(regs[1], 10);
  CHECK_EQ(regs[2], 10);
  uint32_t stack[4] = {0, 0, 0, 0};
  CHECK_EQ(ORBEL_getstack(cpu, ORBEL_STACK_CALL, 4, stack), 1);
  CHECK_EQ(stack[0], CMP_AT - 8); /* return address: the dec after the call */
  CHECK_EQ(ORBEL_getstack(cpu, ORBEL_STACK_DATA, 4, stack), 1);
  CHECK_EQ(stack[0], 10);
  CHECK_EQ(ORBEL_getstack(cpu, 2, 4, stack), -1);
  CHECK_EQ(ORBEL_getstack(cpu, ORBEL_STACK_DATA, 0, NULL), 0);

  /* Writing registers changes the run: r2 = 1000 in place of 10. */
  uint32_t r2 = 1000;
  CHECK(ORBEL_setregisters(cpu, 2, 1, &r2) == 1);
  CHECK(ORBEL_getregisters(cpu, 254, 1, regs) == 1);
  CHECK(ORBEL_getregisters(cpu, 254, 2, regs) == 0);
  CHECK(ORBEL_getregisters(cpu, 0xFFFFFFFFu, 2, regs) == 0);
  CHECK(ORBEL_setregisters(cpu, 255, 1, regs) == 0);
  CHECK(ORBEL_getregisters(cpu, 3, 0, NULL) == 1);
  ORBEL_clearbreakpoints(cpu);
  run_to_end(cpu);
  CHECK_EQ(info_of(cpu).reason, ORBEL_END_EXIT);
  CHECK_EQ(info_of(cpu).exitValue, 1045);
  CHECK(ORBEL_getstate(cpu, &state) == 1);
  CHECK_EQ(state.pc, EXIT_AT + 8);
  CHECK_EQ(state.compareValue, 0);
  CHECK_EQ(state.callDepth, 0);
  CHECK_EQ(state.dataDepth, 0);
  CHECK(ORBEL_getregisters(cpu, 1, 4, regs) == 1);
  CHECK_EQ(regs[0], 0);
  CHECK_EQ(regs[1], 1045);
  CHECK_EQ(regs[3], 1045);
  const uint32_t handle = regs[2];
  CHECK_EQ(ORBEL_getarraylength(cpu, handle), 4);
  uint32_t elements[4] = {9, 9, 9, 9};
  CHECK(ORBEL_getarray(cpu, handle, 0, 4, elements) == 1);
  CHECK_EQ(elements[0], 0);
  CHECK_EQ(elements[1], 1045);
  CHECK_EQ(elements[3], 0);
  CHECK(ORBEL_getarray(cpu, handle, 3, 2, elements) == 0);
  CHECK(ORBEL_getarray(cpu, handle, 4, 0, elements) == 1);
  CHECK_EQ(ORBEL_getarraylength(cpu, handle + 1), -1);
  CHECK_EQ(ORBEL_getarraylength(cpu, 0), -1);
  CHECK(ORBEL_getarray(cpu, 0, 0, 1, elements) == 0);

  /* While running, none of it. */
  program q = counting_forever();
  load(cpu, &q);
  CHECK(ORBEL_start(cpu) == 1);
  CHECK(ORBEL_getstate(cpu, &state) == 0);
  CHECK(ORBEL_getregisters(cpu, 0, 1, regs) == 0);
  CHECK(ORBEL_setregisters(cpu, 0, 1, regs) == 0);
  CHECK_EQ(ORBEL_getstack(cpu, ORBEL_STACK_DATA, 1, stack), -1);
  CHECK_EQ(ORBEL_getarraylength(cpu, handle), -1);
  CHECK(ORBEL_step(cpu) == 0);
  CHECK(ORBEL_setbreakpoint(cpu, 0) == 0);
  CHECK(ORBEL_pause(cpu) == 1);
  CHECK(ORBEL_getstate(cpu, &state) == 1);
  ORBEL_free(cpu);
}

/* Stepping a whole program gives the port output of running it, from idle
 * and from paused; breakpoints at every instruction stop a run before each
 * one in turn. */
static void test_step_and_breakpoints(void) {
  output *ran = &logs[0], *stepped = &logs[1], *broken = &logs[2];
  memset(ran, 0, sizeof *ran);
  memset(stepped, 0, sizeof *stepped);
  memset(broken, 0, sizeof *broken);
  ORBEL_cpu *cpu = new_instance(ran);
  program p = sums(30);
  load(cpu, &p);
  run_to_end(cpu);
  ORBEL_setuserdata(cpu, stepped);
  const uint64_t steps = step_through(cpu, pcs, sizeof pcs / sizeof pcs[0]);
  CHECK_EQ(steps, sums_length(30));
  CHECK_EQ(stepped->count, ran->count);
  CHECK(memcmp(stepped->values, ran->values, ran->count * sizeof ran->values[0]) == 0);
  CHECK(ORBEL_getstate(cpu, &(ORBEL_cpustate){0}) == 1);

  /* At the end of the program a step does nothing. */
  program tiny = {0};
  put(&tiny, F_UM2, OP_SET, 2, 1, 7, 0);
  load(cpu, &tiny);
  CHECK(ORBEL_step(cpu) == 1);
  CHECK(ORBEL_step(cpu) == 0);
  CHECK(ORBEL_step(NULL) == 0);

  /* Steps from paused keep it paused; resume goes on from there. */
  program q = counting_forever();
  load(cpu, &q);
  CHECK(ORBEL_start(cpu) == 1);
  CHECK(ORBEL_pause(cpu) == 1);
  ORBEL_cpustate before, after;
  CHECK(ORBEL_getstate(cpu, &before) == 1);
  for (int i = 0; i < 3; ++i) CHECK(ORBEL_step(cpu) == 1);
  CHECK(ORBEL_getstate(cpu, &after) == 1);
  CHECK_EQ(after.pc, before.pc); /* three instructions: once around the loop */
  CHECK_EQ(info_of(cpu).state, ORBEL_STATE_PAUSED);
  CHECK_EQ(info_of(cpu).reason, ORBEL_END_STEP);
  CHECK(ORBEL_start(cpu) == 0);
  CHECK(ORBEL_resume(cpu) == 1);
  CHECK(ORBEL_pause(cpu) == 1);

  /* Breakpoints: only at instruction starts of the loaded program. */
  load(cpu, &p);
  ORBEL_setuserdata(cpu, broken);
  CHECK(ORBEL_setbreakpoint(cpu, 4) == 0);
  CHECK(ORBEL_setbreakpoint(cpu, p.length) == 0);
  CHECK(ORBEL_setbreakpoint(cpu, 0xFFFFFFFFu) == 0);
  CHECK(ORBEL_clearbreakpoint(cpu, 0) == 0);
  for (int i = 0; i < p.count; ++i) CHECK(ORBEL_setbreakpoint(cpu, p.starts[i]) == 1);
  CHECK(ORBEL_setbreakpoint(cpu, 0) == 1); /* again: still one */
  uint64_t stops = 0;
  for (;;) {
    run_to_end(cpu);
    ORBEL_runinfo info = info_of(cpu);
    if (info.reason != ORBEL_END_BREAKPOINT) {
      CHECK_EQ(info.reason, ORBEL_END_EXIT);
      break;
    }
    ++stops;
    CHECK(stops < steps);
    if (stops >= steps) break;
    CHECK_EQ(info.pc, pcs[stops]);
  }
  CHECK_EQ(stops, steps - 1); /* every instruction but the first of the first run */
  CHECK_EQ(broken->count, ran->count);
  CHECK(memcmp(broken->values, ran->values, ran->count * sizeof ran->values[0]) == 0);

  /* With a budget too: each run takes one instruction from it, and when it is
   * used up at a breakpoint the budget is the reason. */
  ORBEL_reset(cpu);
  CHECK(ORBEL_setbudget(cpu, 5) == 1);
  for (uint64_t k = 1; k <= 6; ++k) {
    if (k == 6) CHECK(ORBEL_setbudget(cpu, 100) == 1);
    run_to_end(cpu);
    ORBEL_runinfo info = info_of(cpu);
    CHECK_EQ(info.reason, k == 5 ? ORBEL_END_BUDGET : ORBEL_END_BREAKPOINT);
    CHECK_EQ(info.pc, pcs[k]);
    CHECK_EQ(info.executed, 1);
  }
  CHECK_EQ(ORBEL_getbudget(cpu), 99);
  ORBEL_clearbreakpoints(cpu);
  ORBEL_reset(cpu);
  CHECK(ORBEL_setbreakpoint(cpu, SUB) == 1);
  run_to_end(cpu);
  CHECK_EQ(info_of(cpu).reason, ORBEL_END_BREAKPOINT);
  CHECK_EQ(info_of(cpu).executed, 5); /* set, set, add, push, call */
  CHECK_EQ(ORBEL_getbudget(cpu), 94);
  CHECK(ORBEL_setbudget(cpu, 0) == 1);
  for (int i = 0; i < p.count; ++i) CHECK(ORBEL_setbreakpoint(cpu, p.starts[i]) == 1);

  /* Reset keeps breakpoints; clearing one leaves the others; setcode clears all. */
  ORBEL_reset(cpu);
  CHECK(ORBEL_clearbreakpoint(cpu, 0) == 1);
  CHECK(ORBEL_clearbreakpoint(cpu, 0) == 0);
  run_to_end(cpu);
  CHECK_EQ(info_of(cpu).reason, ORBEL_END_BREAKPOINT);
  CHECK_EQ(info_of(cpu).pc, p.starts[1]);
  for (int i = 1; i < p.count; ++i) CHECK(ORBEL_clearbreakpoint(cpu, p.starts[i]) == 1);
  ORBEL_reset(cpu);
  run_to_end(cpu);
  CHECK_EQ(info_of(cpu).reason, ORBEL_END_EXIT);
  CHECK(ORBEL_setbreakpoint(cpu, SUB) == 1);
  load(cpu, &p);
  run_to_end(cpu);
  CHECK_EQ(info_of(cpu).reason, ORBEL_END_EXIT);

  /* A breakpoint the run never reaches changes nothing. */
  program dead = {0};
  put(&dead, F_UM2, OP_SET, 2, 1, 7, 0);
  put(&dead, F_U, OP_OUT, 1, 1, 0, 0);
  put(&dead, F_UM, OP_EXIT, 1, 0, 0, 0);
  uint32_t unreached = put(&dead, F_U, OP_OUT, 1, 1, 0, 0);
  memset(broken, 0, sizeof *broken);
  load(cpu, &dead);
  CHECK(ORBEL_setbreakpoint(cpu, unreached) == 1);
  run_to_end(cpu);
  CHECK_EQ(info_of(cpu).reason, ORBEL_END_EXIT);
  CHECK_EQ(broken->count, 1);
  ORBEL_free(cpu);
}

/* Checking images, and loading that refuses a malformed one. */
static void test_validate(void) {
  program good = sums(5), bad = {0};
  memset(good.bytes, 0, 9);
  put(&bad, F_U, OP_OUT, 1, 1, 0, 0);
  put(&bad, F_L, OP_JMP, 1, 3, 0, 0); /* into the middle of an instruction */
  char reason[128];
  memset(reason, 'x', sizeof reason);
  CHECK(ORBEL_validate(good.bytes, (int32_t)(9 + good.length), reason, sizeof reason) == 1);
  CHECK_EQ(reason[0], '\0');
  CHECK(ORBEL_validate(bad.bytes, (int32_t)(9 + bad.length), reason, sizeof reason) == 0);
  CHECK(strcmp(reason, "instruction at offset 8: operand 1 targets offset 3, not an instruction start") == 0);
  CHECK(ORBEL_validate(bad.bytes, (int32_t)(9 + bad.length), reason, 12) == 0);
  CHECK(strcmp(reason, "instruction") == 0); /* cut, and NUL-ended */
  CHECK(ORBEL_validate(bad.bytes, (int32_t)(9 + bad.length), NULL, 0) == 0);
  CHECK(ORBEL_validate(bad.bytes, 4, reason, sizeof reason) == 0);
  CHECK(strcmp(reason, "image shorter than its 9-byte header") == 0);
  CHECK(ORBEL_validate(NULL, 100, reason, sizeof reason) == 0);
  CHECK(ORBEL_validate(good.bytes, -1, reason, sizeof reason) == 0);

  output *log = &logs[0];
  memset(log, 0, sizeof *log);
  ORBEL_cpu *cpu = new_instance(log);
  CHECK(ORBEL_trysetcode(cpu, good.bytes, (int32_t)(9 + good.length)) == 1);
  CHECK(ORBEL_setbreakpoint(cpu, SUB) == 1);
  run_to_end(cpu); /* stops at the breakpoint, with state to keep */
  ORBEL_cpustate before, after;
  CHECK(ORBEL_getstate(cpu, &before) == 1);
  CHECK(ORBEL_trysetcode(cpu, bad.bytes, (int32_t)(9 + bad.length)) == 0);
  CHECK(ORBEL_trysetcode(cpu, NULL, 0) == 0);
  CHECK(ORBEL_trysetcode(NULL, good.bytes, (int32_t)(9 + good.length)) == 0);
  CHECK(ORBEL_getstate(cpu, &after) == 1);
  CHECK(memcmp(&before, &after, sizeof before) == 0);
  CHECK_EQ(info_of(cpu).reason, ORBEL_END_BREAKPOINT);
  ORBEL_clearbreakpoints(cpu);
  run_to_end(cpu);
  CHECK_EQ(log->count, 5);
  CHECK_EQ(log->values[4], 15);
  ORBEL_free(cpu);
}

int main(void) {
  test_user_data();
  test_end_reasons();
  test_wait();
  test_budget();
  test_inspection();
  test_step_and_breakpoints();
  test_validate();
  return checks_status("extension host");
}
