/* A host written in C against the extension header: the embedding calls
 * (version, names, engine list, user data's destructor, loading with a
 * reason, counting a run's instructions), host traps and memory limits.
 * Exits non-zero on the first wrong result. */
#include <orbel/orbelrt.h>
#include <orbel/orbelrt_ext.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_host_support.h"


static ORBEL_cpustate state_of(ORBEL_cpu *cpu) {
  ORBEL_cpustate state;
  memset(&state, 0xAB, sizeof state);
  CHECK(ORBEL_getstate(cpu, &state) == 1);
  return state;
}

/* ---- Version, names, engines -------------------------------------------- */

static void test_version_and_names(void) {
  char expected[32];
  snprintf(expected, sizeof expected, "%d.%d.%d", ORBEL_VERSION_MAJOR, ORBEL_VERSION_MINOR, ORBEL_VERSION_PATCH);
  CHECK(strcmp(ORBEL_version(), expected) == 0);
  CHECK(strcmp(ORBEL_version(), ORBEL_EXPECTED_VERSION) == 0); /* the build's own version */

  static const struct {
    int32_t reason;
    const char *name;
  } names[] = {
      {ORBEL_END_NONE, "none"},           {ORBEL_END_PROGRAM, "end of program"},
      {ORBEL_END_EXIT, "exit"},           {ORBEL_END_PAUSED, "paused"},
      {ORBEL_END_CALL_STACK_FULL, "call stack full"}, {ORBEL_END_DATA_STACK_FULL, "data stack full"},
      {ORBEL_END_BUDGET, "budget"},       {ORBEL_END_BREAKPOINT, "breakpoint"},
      {ORBEL_END_RESET, "reset"},         {ORBEL_END_STEP, "step"},
      {ORBEL_END_TRAP, "trap"},           {ORBEL_END_MEMORY_LIMIT, "memory limit"},
      {ORBEL_END_EMPTY_RET, "empty ret"},
  };
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    const char *name = ORBEL_endreasonname(names[i].reason);
    CHECK(name != NULL && strcmp(name, names[i].name) == 0);
  }
  CHECK(ORBEL_endreasonname(-1) == NULL);
  CHECK(ORBEL_endreasonname(1000) == NULL);

  /* Every listed engine is one ORBEL_setengine takes, each listed once. */
  const int32_t count = ORBEL_enginecount();
  CHECK(count >= 2);
  CHECK(strcmp(ORBEL_enginename(0), "reference") == 0);
  CHECK(ORBEL_enginename(count) == NULL);
  CHECK(ORBEL_enginename(-1) == NULL);
  ORBEL_cpu *cpu = ORBEL_new();
  CHECK(strcmp(ORBEL_getengine(cpu), ORBEL_enginename(count - 1)) == 0); /* new instances get the best */
  for (int32_t i = 0; i < count; ++i) {
    CHECK(ORBEL_setengine(cpu, ORBEL_enginename(i)) == 1);
    CHECK(strcmp(ORBEL_getengine(cpu), ORBEL_enginename(i)) == 0);
    for (int32_t k = 0; k < i; ++k) CHECK(strcmp(ORBEL_enginename(i), ORBEL_enginename(k)) != 0);
  }
  ORBEL_free(cpu);
}

/* ---- User data's destructor ---------------------------------------------- */

static void *destroyed[4];
static int destroyedCount = 0;
static void record_destroy(void *data) {
  if (destroyedCount < 4) destroyed[destroyedCount] = data;
  ++destroyedCount;
}

static void test_user_data_destructor(void) {
  static int a, b;
  ORBEL_cpu *cpu = ORBEL_new();
  ORBEL_setuserdata(cpu, &a);
  ORBEL_setuserdatadestructor(cpu, record_destroy);
  ORBEL_setuserdata(cpu, &b); /* replacing the data does not destroy the old */
  program p = {0};
  put(&p, F_UM2, OP_SET, 2, 1, 1, 0);
  load(cpu, &p);
  run_to_end(cpu);
  ORBEL_reset(cpu);
  CHECK_EQ(destroyedCount, 0);
  ORBEL_free(cpu);
  CHECK_EQ(destroyedCount, 1);
  CHECK(destroyed[0] == &b);

  /* NULL data is handed over too; a removed destructor is not called. */
  cpu = ORBEL_new();
  ORBEL_setuserdatadestructor(cpu, record_destroy);
  ORBEL_free(cpu);
  CHECK_EQ(destroyedCount, 2);
  CHECK(destroyed[1] == NULL);
  cpu = ORBEL_new();
  ORBEL_setuserdata(cpu, &a);
  ORBEL_setuserdatadestructor(cpu, record_destroy);
  ORBEL_setuserdatadestructor(cpu, NULL);
  ORBEL_free(cpu);
  CHECK_EQ(destroyedCount, 2);
  ORBEL_setuserdatadestructor(NULL, record_destroy);
}

/* ---- Loading with a reason ------------------------------------------------ */

static char handlerReason[200];
static int32_t handlerLoaded = -1;
static void load_from_handler(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2,
                              uint32_t *r3) {
  (void)port, (void)direction, (void)r1, (void)r2, (void)r3;
  static const uint8_t empty[9] = {0};
  handlerLoaded = ORBEL_trysetcodereason(cpu, empty, 9, handlerReason, sizeof handlerReason);
}

static void test_trysetcode_reason(void) {
  ORBEL_cpu *cpu = ORBEL_new();
  program p = {0};
  put(&p, F_UM2, OP_SET, 2, 1, 7, 0);
  put(&p, F_U, OP_OUT, 1, 1, 0, 0);
  load(cpu, &p);
  char reason[200], expected[200];

  /* A malformed image: refused with the validator's reason, nothing changed. */
  program bad = p;
  memset(bad.bytes, 0, 9);
  bad.bytes[9 + p.starts[1] + 1] = 200; /* opcode of the out */
  CHECK(ORBEL_validate(bad.bytes, (int32_t)(9 + bad.length), expected, sizeof expected) == 0);
  CHECK(ORBEL_trysetcodereason(cpu, bad.bytes, (int32_t)(9 + bad.length), reason, sizeof reason) == 0);
  CHECK(strcmp(reason, expected) == 0 && reason[0] != '\0');
  CHECK_EQ(state_of(cpu).codeLength, p.length);
  /* Cut to the buffer, NUL-ended; a NULL buffer is allowed. */
  CHECK(ORBEL_trysetcodereason(cpu, bad.bytes, (int32_t)(9 + bad.length), reason, 5) == 0);
  CHECK(strlen(reason) == 4 && strncmp(reason, expected, 4) == 0);
  CHECK(ORBEL_trysetcodereason(cpu, bad.bytes, (int32_t)(9 + bad.length), NULL, 0) == 0);
  CHECK(ORBEL_trysetcodereason(NULL, p.bytes, (int32_t)(9 + p.length), reason, sizeof reason) == 0);

  /* Loaded: the empty reason. */
  strcpy(reason, "stale");
  CHECK(ORBEL_trysetcodereason(cpu, p.bytes, (int32_t)(9 + p.length), reason, sizeof reason) == 1);
  CHECK(reason[0] == '\0');

  /* From the instance's own port handler: refused, with why. */
  ORBEL_addioporthandler(cpu, 0, load_from_handler);
  run_to_end(cpu);
  CHECK_EQ(handlerLoaded, 0);
  CHECK(strstr(handlerReason, "port handler") != NULL);
  CHECK_EQ(state_of(cpu).codeLength, p.length);
  ORBEL_free(cpu);
}

/* ---- Counting a run's instructions ---------------------------------------- */

/* A budget too large to run out counts every instruction, on every engine. */
static void test_counting_instructions(void) {
  /* set r1 1000; loop: dec r1; cmp 0; jg r1 loop  -> 1 + 3 × 1000 */
  program p = {0};
  put(&p, F_UM2, OP_SET, 2, 1, 1000, 0);
  uint32_t loop = put(&p, F_U, OP_DEC, 1, 1, 0, 0);
  put(&p, F_UM, OP_CMP, 1, 0, 0, 0);
  put(&p, F_UL, OP_JG, 2, 1, loop, 0);
  for (int32_t e = 0; e < ORBEL_enginecount(); ++e) {
    ORBEL_cpu *cpu = ORBEL_new();
    CHECK(ORBEL_setengine(cpu, ORBEL_enginename(e)) == 1);
    load(cpu, &p);
    CHECK(ORBEL_setbudget(cpu, UINT64_MAX) == 1);
    run_to_end(cpu);
    ORBEL_runinfo info = info_of(cpu);
    CHECK_EQ(info.reason, ORBEL_END_PROGRAM);
    CHECK_EQ(info.executed, 3001);
    CHECK_EQ(ORBEL_getbudget(cpu), UINT64_MAX - 3001);
    ORBEL_free(cpu);
  }
}

/* ---- Host traps ------------------------------------------------------------ */

/* set r1 0; loop: inc r1; out r1; jmp loop. */
static uint32_t TRAP_OUT, TRAP_JMP;
static program counting_out(void) {
  program p = {0};
  put(&p, F_UM2, OP_SET, 2, 1, 0, 0);
  uint32_t loop = put(&p, F_U, OP_INC, 1, 1, 0, 0);
  TRAP_OUT = put(&p, F_U, OP_OUT, 1, 1, 0, 0);
  TRAP_JMP = put(&p, F_L, OP_JMP, 1, loop, 0, 0);
  return p;
}

/* The port handler traps with code 100 + value when the value is a multiple
 * of trapEvery, and tries a second trap in the same call. */
static uint32_t trapEvery = 4;
static int32_t secondTrap = -1;
static void trapping_port(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2,
                          uint32_t *r3) {
  (void)port, (void)direction, (void)r2, (void)r3;
  if (*r1 % trapEvery != 0) return;
  CHECK(ORBEL_trap(cpu, 100 + *r1) == 1);
  secondTrap = ORBEL_trap(cpu, 7);
}

static ORBEL_cpu *trapping_instance(const char *engine) {
  ORBEL_cpu *cpu = ORBEL_new();
  CHECK(ORBEL_setengine(cpu, engine) == 1);
  program p = counting_out();
  load(cpu, &p);
  ORBEL_addioporthandler(cpu, 0, trapping_port);
  return cpu;
}

static void check_trap(ORBEL_cpu *cpu, uint32_t value) {
  ORBEL_runinfo info = info_of(cpu);
  CHECK_EQ(info.state, ORBEL_STATE_IDLE);
  CHECK_EQ(info.reason, ORBEL_END_TRAP);
  CHECK_EQ(info.exitValue, 100 + value);
  CHECK_EQ(info.pc, TRAP_OUT);
  ORBEL_cpustate state = state_of(cpu);
  CHECK_EQ(state.pc, TRAP_JMP); /* right after the out */
  uint32_t r1 = 0;
  CHECK(ORBEL_getregisters(cpu, 1, 1, &r1) == 1);
  CHECK_EQ(r1, value);
}

/* On every engine: the run stops right after the trapping out, with the
 * code and its address, and a start goes on from there to the next trap. */
static void test_trap_on_every_engine(void) {
  for (int32_t e = 0; e < ORBEL_enginecount(); ++e) {
    const char *engine = ORBEL_enginename(e);
    trapEvery = 4;
    ORBEL_cpu *cpu = trapping_instance(engine);
    run_to_end(cpu);
    check_trap(cpu, 4);
    CHECK_EQ(secondTrap, 0); /* one trap per call */
    run_to_end(cpu);
    check_trap(cpu, 8);
    /* Long enough for every engine's own fast path to have taken over. */
    trapEvery = 300000;
    run_to_end(cpu);
    check_trap(cpu, 300000);
    ORBEL_free(cpu);
  }
}

/* A trap wins over a budget used up by the out and over a breakpoint on the
 * instruction after it; with a budget the out counts as executed. */
static void test_trap_precedence(void) {
  for (int32_t e = 0; e < ORBEL_enginecount(); ++e) {
    trapEvery = 3;
    ORBEL_cpu *cpu = trapping_instance(ORBEL_enginename(e));
    /* set, then inc out jmp twice, then inc out: 9 instructions */
    CHECK(ORBEL_setbudget(cpu, 9) == 1);
    run_to_end(cpu);
    check_trap(cpu, 3);
    CHECK_EQ(info_of(cpu).executed, 9);
    CHECK_EQ(ORBEL_getbudget(cpu), 0);
    CHECK(ORBEL_setbudget(cpu, 0) == 1);

    ORBEL_reset(cpu);
    trapEvery = 1;
    CHECK(ORBEL_setbreakpoint(cpu, TRAP_JMP) == 1);
    run_to_end(cpu);
    check_trap(cpu, 1);
    /* Started again, the breakpoint right there does not stop the run's first
     * instruction; the next out traps before the breakpoint comes round. */
    run_to_end(cpu);
    check_trap(cpu, 2);
    ORBEL_free(cpu);
  }
}

/* From a single step's handler: the step reports the trap; the state stays. */
static void test_trap_in_step(void) {
  trapEvery = 1;
  ORBEL_cpu *cpu = trapping_instance("reference");
  CHECK(ORBEL_step(cpu) == 1); /* set */
  CHECK(ORBEL_step(cpu) == 1); /* inc */
  CHECK_EQ(info_of(cpu).reason, ORBEL_END_STEP);
  CHECK(ORBEL_step(cpu) == 1); /* out: traps */
  check_trap(cpu, 1);
  CHECK(ORBEL_step(cpu) == 1); /* jmp */
  CHECK_EQ(info_of(cpu).reason, ORBEL_END_STEP);
  ORBEL_free(cpu);
}

/* From a handler at the bottom of a deep recursion, on a worker with the
 * smallest stack, on every engine: the JIT's native call frames leave the
 * handler its room, and the state at the trap is exact.
 *   0 set r1 N; f 12: dec r1; 20 cmp 0; 28 jng r1 56; 40 call f; 48 ret;
 *   56 out r1; 64 ret */
static void test_trap_on_a_small_stack(void) {
  const uint32_t depth = 100000;
  program p = {0};
  put(&p, F_UM2, OP_SET, 2, 1, depth, 0);
  const uint32_t f = put(&p, F_U, OP_DEC, 1, 1, 0, 0);
  put(&p, F_UM, OP_CMP, 1, 0, 0, 0);
  const uint32_t jump = put(&p, F_UL, OP_JNG, 2, 1, 0, 0);
  put(&p, F_L, OP_CALL, 1, f, 0, 0);
  put(&p, F_UM, OP_RET, 1, 0, 0, 0);
  const uint32_t out = put(&p, F_U, OP_OUT, 1, 1, 0, 0);
  const uint32_t after = put(&p, F_UM, OP_RET, 1, 0, 0, 0);
  patch(&p, jump, 1, out);
  trapEvery = 1;
  for (int32_t e = 0; e < ORBEL_enginecount(); ++e) {
    ORBEL_cpu *cpu = ORBEL_newwithstack(ORBEL_MIN_WORKER_STACK);
    CHECK(cpu != NULL);
    CHECK(ORBEL_setengine(cpu, ORBEL_enginename(e)) == 1);
    load(cpu, &p);
    ORBEL_addioporthandler(cpu, 0, trapping_port);
    run_to_end(cpu);
    ORBEL_runinfo info = info_of(cpu);
    CHECK_EQ(info.reason, ORBEL_END_TRAP);
    CHECK_EQ(info.exitValue, 100);
    CHECK_EQ(info.pc, out);
    ORBEL_cpustate state = state_of(cpu);
    CHECK_EQ(state.pc, after);
    CHECK_EQ(state.callDepth, depth - 1);
    ORBEL_free(cpu);
  }
}

/* Refused from a host thread, from another instance's handler, and on an
 * instance with no run. */
static ORBEL_cpu *otherInstance;
static int32_t crossTrap = -1;
static void trap_other(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  (void)cpu, (void)port, (void)direction, (void)r1, (void)r2, (void)r3;
  if (crossTrap == -1) crossTrap = ORBEL_trap(otherInstance, 1);
}

static void *trap_from_thread(void *cpu) { return (void *)(intptr_t)ORBEL_trap((ORBEL_cpu *)cpu, 5); }

static void test_trap_refused(void) {
  ORBEL_cpu *running = ORBEL_new(), *caller = ORBEL_new();
  program p = counting_out();
  load(running, &p);
  load(caller, &p);
  CHECK(ORBEL_trap(running, 1) == 0); /* idle */
  CHECK(ORBEL_trap(NULL, 1) == 0);
  CHECK(ORBEL_start(running) == 1);
  CHECK(ORBEL_trap(running, 1) == 0); /* this host thread */
  pthread_t thread;
  void *result = NULL;
  CHECK(pthread_create(&thread, NULL, trap_from_thread, running) == 0);
  CHECK(pthread_join(thread, &result) == 0);
  CHECK(result == NULL); /* another host thread */
  otherInstance = running;
  ORBEL_addioporthandler(caller, 0, trap_other);
  CHECK(ORBEL_setbudget(caller, 100) == 1);
  run_to_end(caller);
  CHECK_EQ(crossTrap, 0); /* a handler of another instance */
  CHECK_EQ(info_of(caller).reason, ORBEL_END_BUDGET);
  CHECK(ORBEL_isrunning(running) == 1);
  CHECK(ORBEL_pause(running) == 1);
  CHECK_EQ(info_of(running).reason, ORBEL_END_PAUSED);
  CHECK(ORBEL_trap(running, 1) == 0); /* paused */
  ORBEL_free(running);
  ORBEL_free(caller);
}

/* ---- Memory limits ------------------------------------------------------- */

/* The empty register file: 255 cells. */
#define FILE_BYTES (255u * 4u)

typedef struct {
  ORBEL_runinfo info;
  ORBEL_cpustate state;
  uint32_t registers[8];
  uint64_t use;
} outcome;

static outcome outcome_of(ORBEL_cpu *cpu) {
  outcome o;
  memset(&o, 0, sizeof o);
  o.info = info_of(cpu);
  o.state = state_of(cpu);
  CHECK(ORBEL_getregisters(cpu, 0, 8, o.registers) == 1);
  o.use = ORBEL_getmemoryuse(cpu);
  return o;
}

static outcome run_limited(const char *engine, program *p, uint64_t limit) {
  ORBEL_cpu *cpu = ORBEL_new();
  CHECK(ORBEL_setengine(cpu, engine) == 1);
  CHECK(ORBEL_setmemorylimit(cpu, limit) == 1);
  CHECK_EQ(ORBEL_getmemorylimit(cpu), limit);
  load(cpu, p);
  run_to_end(cpu);
  outcome o = outcome_of(cpu);
  ORBEL_free(cpu);
  return o;
}

/* push r1; inc r1; jmp back: stops at the push that does not fit. */
static uint32_t PUSH_AT;
static program pushing_forever(void) {
  program p = {0};
  PUSH_AT = put(&p, F_U, OP_PUSH, 1, 1, 0, 0);
  put(&p, F_U, OP_INC, 1, 1, 0, 0);
  put(&p, F_L, OP_JMP, 1, PUSH_AT, 0, 0);
  return p;
}

/* push r1 (a value held on the data stack, so the call stack must take the
 * data stack's unused grant back); then `inc r1; call self` until the limit. */
static uint32_t CALL_AT;
static program calling_forever(uint32_t pushes) {
  program p = {0};
  for (uint32_t i = 0; i < pushes; ++i) put(&p, F_U, OP_PUSH, 1, 2, 0, 0);
  CALL_AT = put(&p, F_U, OP_INC, 1, 1, 0, 0);
  put(&p, F_L, OP_CALL, 1, CALL_AT, 0, 0);
  return p;
}

/* push and call stop exactly where the values × 4 bytes reach the limit, on
 * every engine, for depths inside a chunk, at its edges and over many. */
static void test_memory_limit_push_and_call(void) {
  static const uint32_t depths[] = {0, 1, 511, 512, 513, 1024, 5000, 70000};
  for (size_t d = 0; d < sizeof depths / sizeof depths[0]; ++d) {
    const uint32_t k = depths[d];
    for (int32_t e = 0; e < ORBEL_enginecount(); ++e) {
      const char *engine = ORBEL_enginename(e);
      program p = pushing_forever();
      /* 3 bytes spare: not enough for one more value */
      outcome o = run_limited(engine, &p, FILE_BYTES + 4ull * k + 3);
      CHECK_EQ(o.info.reason, ORBEL_END_MEMORY_LIMIT);
      CHECK_EQ(o.info.pc, PUSH_AT);
      CHECK_EQ(o.state.pc, PUSH_AT);
      CHECK_EQ(o.state.dataDepth, k);
      CHECK_EQ(o.registers[1], k);
      CHECK_EQ(o.use, FILE_BYTES + 4ull * k);

      p = calling_forever(3);
      o = run_limited(engine, &p, FILE_BYTES + 4ull * (k + 3));
      CHECK_EQ(o.info.reason, ORBEL_END_MEMORY_LIMIT);
      CHECK_EQ(o.info.pc, CALL_AT + 8);
      CHECK_EQ(o.state.pc, CALL_AT + 8);
      CHECK_EQ(o.state.callDepth, k);
      CHECK_EQ(o.state.dataDepth, 3);
      CHECK_EQ(o.registers[1], k + 1); /* the inc before the failed call ran */
    }
  }
}

/* anew: beyond the limit the handle 0, as beyond the count limits; freeing
 * makes room again, and stack values count against the same limit. With 20
 * values to spare beyond the register file:
 *   anew r1 A; anew r2 B; afree r1; anew r3 C; push r3; anew r4 D */
static void test_memory_limit_anew(void) {
  static const struct {
    uint32_t a, b, c, d;
    int r1, r2, r3, r4; /* whether each handle is non-zero */
    int32_t reason;
  } cases[] = {
      {5, 5, 5, 9, 1, 1, 1, 1, ORBEL_END_PROGRAM},         /* 5 + 5 + 1 + 9: everything fits */
      {10, 11, 9, 10, 1, 0, 1, 1, ORBEL_END_PROGRAM},      /* b does not fit beside a; c fits once a is freed */
      {20, 0, 19, 0, 1, 1, 1, 1, ORBEL_END_PROGRAM},       /* exactly the limit; zero length costs nothing */
      {21, 1, 18, 1, 0, 1, 1, 0, ORBEL_END_PROGRAM},       /* one element too many; the pushed value counts */
      {10, 10, 10, 0, 1, 1, 1, 0, ORBEL_END_MEMORY_LIMIT}, /* the push finds the arrays at the limit */
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    for (int32_t e = 0; e < ORBEL_enginecount(); ++e) {
      program p = {0};
      put(&p, F_UM2, OP_ANEW, 2, 1, cases[i].a, 0);
      put(&p, F_UM2, OP_ANEW, 2, 2, cases[i].b, 0);
      put(&p, F_U, OP_AFREE, 1, 1, 0, 0);
      put(&p, F_UM2, OP_ANEW, 2, 3, cases[i].c, 0);
      put(&p, F_U, OP_PUSH, 1, 3, 0, 0);
      put(&p, F_UM2, OP_ANEW, 2, 4, cases[i].d, 0);
      outcome o = run_limited(ORBEL_enginename(e), &p, FILE_BYTES + 4 * 20);
      CHECK_EQ(o.info.reason, cases[i].reason);
      CHECK_EQ(o.registers[1] != 0, cases[i].r1);
      CHECK_EQ(o.registers[2] != 0, cases[i].r2);
      CHECK_EQ(o.registers[3] != 0, cases[i].r3);
      CHECK_EQ(o.registers[4] != 0, cases[i].r4);
    }
  }
}

/* setcode of an image whose register file does not fit: the empty program;
 * trysetcode: refused with the reason, the instance unchanged. */
static void test_memory_limit_setcode(void) {
  ORBEL_cpu *cpu = ORBEL_new();
  program small = pushing_forever();
  load(cpu, &small);
  CHECK(ORBEL_setmemorylimit(cpu, 4000) == 1);
  program big = pushing_forever();
  memset(big.bytes, 0, 9);
  big.bytes[1] = 0xE8, big.bytes[2] = 0x03; /* 1000 registers: 4000 bytes, fits */
  CHECK(ORBEL_trysetcode(cpu, big.bytes, (int32_t)(9 + big.length)) == 1);
  CHECK_EQ(state_of(cpu).registerCount, 1000);
  CHECK_EQ(ORBEL_getmemoryuse(cpu), 4000);
  big.bytes[1] = 0xE9; /* 1001 registers: one cell too many */
  char reason[200];
  CHECK(ORBEL_trysetcodereason(cpu, big.bytes, (int32_t)(9 + big.length), reason, sizeof reason) == 0);
  CHECK(strstr(reason, "memory limit") != NULL);
  ORBEL_cpustate state = state_of(cpu);
  CHECK_EQ(state.registerCount, 1000);
  CHECK_EQ(state.codeLength, big.length);
  ORBEL_setcode(cpu, big.bytes, (int32_t)(9 + big.length));
  state = state_of(cpu);
  CHECK_EQ(state.registerCount, 255);
  CHECK_EQ(state.codeLength, 0);
  /* Below even the smallest file: every image loads as the empty program,
   * which loads all the same. */
  CHECK(ORBEL_setmemorylimit(cpu, 100) == 1);
  load(cpu, &small);
  CHECK_EQ(state_of(cpu).codeLength, 0);
  CHECK_EQ(ORBEL_getmemoryuse(cpu), FILE_BYTES);
  ORBEL_free(cpu);
}

/* The limit changed while paused applies from there on, also below the use;
 * refused while running; 0 removes it. */
static void test_memory_limit_while_paused(void) {
  for (int32_t e = 0; e < ORBEL_enginecount(); ++e) {
    ORBEL_cpu *cpu = ORBEL_new();
    CHECK(ORBEL_setengine(cpu, ORBEL_enginename(e)) == 1);
    program p = pushing_forever();
    load(cpu, &p);
    CHECK(ORBEL_setmemorylimit(cpu, FILE_BYTES + 4 * 100000000ull) == 1);
    CHECK(ORBEL_setbudget(cpu, 3000) == 1); /* 1000 values first */
    run_to_end(cpu);
    CHECK(ORBEL_setbudget(cpu, 0) == 1);
    CHECK(ORBEL_start(cpu) == 1);
    CHECK(ORBEL_setmemorylimit(cpu, 1) == 0);
    CHECK_EQ(ORBEL_getmemorylimit(cpu), FILE_BYTES + 4 * 100000000ull);
    CHECK(ORBEL_pause(cpu) == 1);
    const uint32_t depth = state_of(cpu).dataDepth;
    CHECK(depth >= 1000);
    CHECK_EQ(ORBEL_getmemoryuse(cpu), FILE_BYTES + 4ull * depth);
    /* Below the use: the next push stops, nothing is taken away. */
    CHECK(ORBEL_setmemorylimit(cpu, FILE_BYTES + 4ull * (depth - 10)) == 1);
    CHECK(ORBEL_resume(cpu) == 1);
    CHECK(ORBEL_wait(cpu, -1) == 1);
    outcome o = outcome_of(cpu);
    CHECK_EQ(o.info.reason, ORBEL_END_MEMORY_LIMIT);
    CHECK_EQ(o.info.pc, PUSH_AT);
    CHECK_EQ(o.state.dataDepth, depth);
    CHECK_EQ(o.use, FILE_BYTES + 4ull * depth);
    /* Ten values more. */
    CHECK(ORBEL_setmemorylimit(cpu, FILE_BYTES + 4ull * (depth + 10)) == 1);
    run_to_end(cpu);
    CHECK_EQ(info_of(cpu).reason, ORBEL_END_MEMORY_LIMIT);
    CHECK_EQ(state_of(cpu).dataDepth, depth + 10);
    /* No limit: the run goes on until its budget. */
    CHECK(ORBEL_setmemorylimit(cpu, 0) == 1);
    CHECK(ORBEL_setbudget(cpu, 3000) == 1);
    run_to_end(cpu);
    CHECK_EQ(info_of(cpu).reason, ORBEL_END_BUDGET);
    CHECK_EQ(state_of(cpu).dataDepth, depth + 10 + 1000);
    ORBEL_free(cpu);
  }
}

/* ---- Ret on an empty call stack ------------------------------------------- */

/* inc r1; ret 0: with the stop off, back at 0 for ever; with it on, the run
 * ends on the ret, again at once when started with it still on, and goes
 * on as before once it is turned off. Only while stopped. */
static void test_empty_ret_stop(void) {
  program p = {0};
  put(&p, F_U, OP_INC, 1, 1, 0, 0);
  const uint32_t ret = put(&p, F_UM, OP_RET, 1, 0, 0, 0);
  CHECK(ORBEL_setemptyretstop(NULL, 1) == 0);
  for (int32_t e = 0; e < ORBEL_enginecount(); ++e) {
    ORBEL_cpu *cpu = ORBEL_new();
    CHECK(ORBEL_setengine(cpu, ORBEL_enginename(e)) == 1);
    load(cpu, &p);
    CHECK(ORBEL_start(cpu) == 1);
    CHECK(ORBEL_setemptyretstop(cpu, 1) == 0); /* running: refused */
    CHECK(ORBEL_pause(cpu) == 1);
    CHECK(ORBEL_setemptyretstop(cpu, 1) == 1);
    CHECK(ORBEL_resume(cpu) == 1);
    CHECK(ORBEL_wait(cpu, -1) == 1);
    ORBEL_runinfo info = info_of(cpu);
    CHECK_EQ(info.reason, ORBEL_END_EMPTY_RET);
    CHECK_EQ(info.pc, ret);
    CHECK_EQ(state_of(cpu).pc, ret);
    CHECK_EQ(state_of(cpu).callDepth, 0);
    CHECK(ORBEL_setbudget(cpu, 100) == 1);
    run_to_end(cpu); /* still on: the same ret at once, counted as executed */
    info = info_of(cpu);
    CHECK_EQ(info.reason, ORBEL_END_EMPTY_RET);
    CHECK_EQ(info.pc, ret);
    CHECK_EQ(info.executed, 1);
    CHECK_EQ(ORBEL_getbudget(cpu), 99);
    /* Off: on at address 0, here for a budget of 5 (ret, inc, ret, inc, ret). */
    CHECK(ORBEL_setemptyretstop(cpu, 0) == 1);
    CHECK(ORBEL_setbudget(cpu, 5) == 1);
    run_to_end(cpu);
    info = info_of(cpu);
    CHECK_EQ(info.reason, ORBEL_END_BUDGET);
    CHECK_EQ(info.pc, 0);
    /* The option outlives a reset. */
    CHECK(ORBEL_setemptyretstop(cpu, 1) == 1);
    CHECK(ORBEL_setbudget(cpu, 0) == 1);
    ORBEL_reset(cpu);
    run_to_end(cpu);
    CHECK_EQ(info_of(cpu).reason, ORBEL_END_EMPTY_RET);
    CHECK_EQ(info_of(cpu).pc, ret);
    ORBEL_free(cpu);
  }
}

int main(void) {
  test_version_and_names();
  test_user_data_destructor();
  test_trysetcode_reason();
  test_counting_instructions();
  test_trap_on_every_engine();
  test_trap_precedence();
  test_trap_in_step();
  test_trap_on_a_small_stack();
  test_trap_refused();
  test_memory_limit_push_and_call();
  test_memory_limit_anew();
  test_memory_limit_setcode();
  test_memory_limit_while_paused();
  test_empty_ret_stop();
  return checks_status("embedding host");
}
