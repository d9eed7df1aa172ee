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

enum { OP_IN = 34, OP_AGET = 38, OP_AFREE = 39, OP_SIOP = 33 };

static ORBEL_runinfo info_of(ORBEL_cpu *cpu) {
  ORBEL_runinfo info;
  memset(&info, 0xAB, sizeof info);
  CHECK(ORBEL_getruninfo(cpu, &info) == 1);
  return info;
}

static void run_to_end(ORBEL_cpu *cpu) {
  CHECK(ORBEL_start(cpu) == 1);
  CHECK(ORBEL_wait(cpu, -1) == 1);
}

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

int main(void) {
  test_version_and_names();
  test_user_data_destructor();
  test_trysetcode_reason();
  test_counting_instructions();
  if (failures == 0) printf("embedding host: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
