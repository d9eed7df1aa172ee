/* A host written in C against the extension header: snapshots. Compiles
 * the program given as its argument (by default the one beside this file,
 * which uses every instruction), runs
 * it uninterrupted, then stops it after every instruction on every engine,
 * restores the snapshot on the next engine and runs it to its end: the same
 * port traffic and the same final state. Then damaged and foreign snapshots,
 * each refused with a reason and the instance unchanged.
 * Exits non-zero on the first wrong result. */
#include <orbel/orbelc.h>
#include <orbel/orbelrt.h>
#include <orbel/orbelrt_ext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "c_host_support.h"

/* ---- Port traffic: port 1 gives numbers to `in`, port 2 takes `out` -------- */

static uint32_t traffic[100000];
static size_t trafficCount = 0;
static uint32_t nextInput = 0;

static void note(uint32_t value) {
  if (trafficCount < sizeof traffic / sizeof traffic[0]) traffic[trafficCount] = value;
  ++trafficCount;
}

static void ports(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  (void)cpu;
  uint32_t *cells[3] = {r1, r2, r3};
  note((uint32_t)(port * 2 + direction));
  for (int i = 0; i < 3; ++i) {
    if (cells[i] == NULL) continue;
    if (port == 1 && direction == ORBEL_PORT_IN) *cells[i] = 3 + 7 * nextInput++;
    note(*cells[i]);
  }
}

static void clear_traffic(void) {
  trafficCount = 0;
  nextInput = 0;
}

/* ---- Helpers ------------------------------------------------------------------ */

static uint8_t *image;
static int32_t imageLength;
static uint8_t *stream; /* the image's instruction stream, for the opcode at a pc */
static uint32_t streamLength;

static ORBEL_cpu *instance(const char *engine) {
  ORBEL_cpu *cpu = ORBEL_new();
  CHECK(cpu != NULL);
  CHECK(ORBEL_setengine(cpu, engine) == 1);
  ORBEL_setcode(cpu, image, imageLength);
  ORBEL_addioporthandler(cpu, 1, ports);
  ORBEL_addioporthandler(cpu, 2, ports);
  return cpu;
}

/* The instance's snapshot in a new buffer (free it), its size in *size. */
static uint8_t *snapshot_of(ORBEL_cpu *cpu, size_t *size) {
  int64_t needed = ORBEL_snapshot(cpu, NULL, 0);
  CHECK(needed > 0);
  uint8_t *bytes = malloc((size_t)needed);
  CHECK(ORBEL_snapshot(cpu, bytes, (uint64_t)needed - 1) == needed); /* too small: nothing written */
  CHECK(ORBEL_snapshot(cpu, bytes, (uint64_t)needed) == needed);
  *size = (size_t)needed;
  return bytes;
}

static int same_snapshot(ORBEL_cpu *cpu, const uint8_t *expected, size_t size) {
  size_t now = 0;
  uint8_t *bytes = snapshot_of(cpu, &now);
  const int same = now == size && memcmp(bytes, expected, size) == 0;
  free(bytes);
  return same;
}

static uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static void put_le32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}
/* The checksum over everything before it, as a writer would store it. */
static void reseal(uint8_t *bytes, size_t size) {
  put_le32(bytes + size - 4, (uint32_t)crc32(0L, bytes, (uInt)(size - 4)));
}

static void compile(const char *path) {
  CHECK(BCCompiler_LoadSourceFile(path) == 1);
  int32_t size = 0;
  const uint8_t *compiled = BCCompiler_CompileToMem(&size);
  CHECK(compiled != NULL && size > 9);
  image = malloc((size_t)size);
  memcpy(image, compiled, (size_t)size);
  imageLength = size;
  streamLength = le32(image + 5);
  stream = malloc(streamLength);
  uLongf unpacked = streamLength;
  CHECK(uncompress(stream, &unpacked, image + 9, (uLong)(size - 9)) == Z_OK && unpacked == streamLength);
}

/* ---- Round trips -------------------------------------------------------------- */

static uint8_t *finalState;
static size_t finalSize;
static uint32_t finalTraffic[100000];
static size_t finalTrafficCount;
static uint64_t programLength; /* instructions of the whole run */

static void run_uninterrupted(void) {
  clear_traffic();
  ORBEL_cpu *cpu = instance("reference");
  CHECK(ORBEL_setbudget(cpu, UINT64_MAX) == 1);
  run_to_end(cpu);
  ORBEL_runinfo info;
  CHECK(ORBEL_getruninfo(cpu, &info) == 1);
  CHECK_EQ(info.reason, ORBEL_END_EXIT);
  CHECK_EQ(info.exitValue, 7);
  programLength = info.executed;
  finalState = snapshot_of(cpu, &finalSize);
  memcpy(finalTraffic, traffic, sizeof traffic);
  finalTrafficCount = trafficCount;
  CHECK(finalTrafficCount > 10 && finalTrafficCount < sizeof traffic / sizeof traffic[0]);
  ORBEL_free(cpu);
}

/* Stopped by a budget after each instruction k on one engine, restored on
 * the next: every snapshot restores byte for byte, and the rest of the run
 * gives the uninterrupted run's traffic and final state. */
static void test_round_trips(void) {
  const int32_t engines = ORBEL_enginecount();
  int seen[64] = {0};
  for (int32_t e = 0; e < engines; ++e) {
    ORBEL_cpu *first = instance(ORBEL_enginename(e));
    ORBEL_cpu *second = instance(ORBEL_enginename((e + 1) % engines));
    for (uint64_t k = 0; k <= programLength; ++k) {
      clear_traffic();
      ORBEL_reset(first);
      CHECK(ORBEL_setbudget(first, k) == 1);
      if (k > 0) run_to_end(first); /* a budget of 0 is none: stop 0 is the start */
      ORBEL_cpustate state;
      CHECK(ORBEL_getstate(first, &state) == 1);
      if (state.pc < streamLength) seen[stream[state.pc + 1] & 63] = 1;
      size_t size = 0;
      uint8_t *saved = snapshot_of(first, &size);
      char reason[200] = "unset";
      CHECK(ORBEL_restore(second, saved, size, reason, sizeof reason) == 1);
      CHECK(reason[0] == '\0');
      CHECK(same_snapshot(second, saved, size));
      ORBEL_runinfo info;
      CHECK(ORBEL_getruninfo(second, &info) == 1);
      CHECK_EQ(info.reason, ORBEL_END_NONE);
      CHECK_EQ(ORBEL_getbudget(second), 0);
      CHECK(ORBEL_setbudget(second, UINT64_MAX - k) == 1);
      if (k < programLength) run_to_end(second); /* at k = programLength the exit has run */
      if (!same_snapshot(second, finalState, finalSize) || trafficCount != finalTrafficCount)
        fprintf(stderr, "after a stop at instruction %llu of %llu on %s:\n", (unsigned long long)k,
                (unsigned long long)programLength, ORBEL_enginename(e));
      CHECK(same_snapshot(second, finalState, finalSize));
      CHECK_EQ(trafficCount, finalTrafficCount);
      CHECK(memcmp(traffic, finalTraffic, finalTrafficCount * sizeof traffic[0]) == 0);
      free(saved);
    }
    ORBEL_free(first);
    ORBEL_free(second);
  }
  for (int op = 0; op < 40; ++op)
    if (!seen[op]) fprintf(stderr, "no stop at opcode %d\n", op), ++failures;
}

/* A paused run snapshots too, and restores on another engine. */
static void test_paused(void) {
  program p = {0};
  put(&p, F_U, OP_INC, 1, 1, 0, 0);
  put(&p, F_U, OP_PUSH, 1, 1, 0, 0);
  put(&p, F_U, OP_POP, 1, 2, 0, 0);
  put(&p, F_L, OP_JMP, 1, 0, 0, 0);
  ORBEL_cpu *a = ORBEL_new(), *b = ORBEL_new();
  CHECK(ORBEL_setengine(b, "reference") == 1);
  load(a, &p);
  load(b, &p);
  CHECK(ORBEL_start(a) == 1);
  CHECK(ORBEL_snapshot(a, NULL, 0) == -1 || ORBEL_isrunning(a) == 0); /* running: -1 */
  CHECK(ORBEL_pause(a) == 1);
  size_t size = 0;
  uint8_t *saved = snapshot_of(a, &size);
  char reason[200];
  CHECK(ORBEL_restore(a, saved, size, reason, sizeof reason) == 0); /* paused, not idle */
  CHECK(strstr(reason, "idle") != NULL);
  CHECK(ORBEL_restore(b, saved, size, reason, sizeof reason) == 1);
  CHECK(same_snapshot(b, saved, size));
  CHECK(ORBEL_setbudget(b, 4) == 1);
  run_to_end(b);
  uint32_t r[3];
  CHECK(ORBEL_getregisters(b, 0, 3, r) == 1);
  CHECK_EQ(r[2], r[1]); /* one more turn of the loop */
  free(saved);
  ORBEL_free(a);
  ORBEL_free(b);
}

/* ---- Refusals ------------------------------------------------------------------ */

/* Offsets in a version 1 snapshot (docs/snapshots.md). */
enum { AT_VERSION = 4, AT_FLAGS = 8, AT_DIGEST = 12, AT_PC = 28, AT_PORT = 36, AT_BUDGET_SET = 40, AT_REGISTERS = 49 };

typedef struct {
  size_t callCount, callValues, dataCount, slotCount, freeCount, firstSlot;
} layout;

static layout layout_of(const uint8_t *s) {
  layout l;
  const uint32_t registers = le32(s + AT_REGISTERS);
  l.callCount = AT_REGISTERS + 4 + 4 * (size_t)registers;
  l.callValues = l.callCount + 4;
  l.dataCount = l.callValues + 4 * (size_t)le32(s + l.callCount);
  l.slotCount = l.dataCount + 4 + 4 * (size_t)le32(s + l.dataCount);
  l.firstSlot = l.slotCount + 4;
  size_t at = l.firstSlot;
  for (uint32_t i = le32(s + l.slotCount); i > 0; --i) at += s[at + 1] ? 2 + 4 + 4 * (size_t)le32(s + at + 2) : 2;
  l.freeCount = at;
  return l;
}

static ORBEL_cpu *victim;
static uint8_t *victimState;
static size_t victimSize;

/* Refused with a reason containing `expected` (NULL: any), the instance as it was. */
static void check_refused(const uint8_t *bytes, size_t size, const char *expected, int line) {
  char reason[300] = "";
  if (ORBEL_restore(victim, bytes, size, reason, sizeof reason) != 0) {
    fprintf(stderr, "%s:%d: a bad snapshot was restored\n", __FILE__, line);
    ++failures;
  }
  if (reason[0] == '\0' || (expected != NULL && strstr(reason, expected) == NULL)) {
    fprintf(stderr, "%s:%d: reason \"%s\", expected \"%s\"\n", __FILE__, line, reason, expected ? expected : "any");
    ++failures;
  }
  if (!same_snapshot(victim, victimState, victimSize)) {
    fprintf(stderr, "%s:%d: a refused snapshot changed the instance\n", __FILE__, line);
    ++failures;
  }
}
#define REFUSED(bytes, size, expected) check_refused(bytes, size, expected, __LINE__)

static void test_refusals(void) {
  /* A snapshot with live arrays, two free slots and both stacks in use. */
  ORBEL_cpu *source = instance("reference");
  size_t size = 0;
  uint8_t *good = NULL;
  for (uint64_t k = 1; k < programLength; ++k) {
    clear_traffic();
    ORBEL_reset(source);
    CHECK(ORBEL_setbudget(source, k) == 1);
    run_to_end(source);
    free(good);
    good = snapshot_of(source, &size);
    const layout at = layout_of(good);
    if (le32(good + at.callCount) > 0 && le32(good + at.dataCount) > 0 && le32(good + at.freeCount) >= 2) break;
  }
  const layout l = layout_of(good);
  CHECK(le32(good + l.callCount) > 0 && le32(good + l.dataCount) > 0);
  CHECK(le32(good + l.freeCount) >= 2);
  CHECK_EQ(l.freeCount + 4 + 4 * (size_t)le32(good + l.freeCount) + 4, size);

  /* The victim: same program, another state of its own. */
  victim = instance("threaded");
  CHECK(ORBEL_setbudget(victim, 40) == 1);
  run_to_end(victim);
  victimState = snapshot_of(victim, &victimSize);
  CHECK(victimSize != size || memcmp(victimState, good, size) != 0);

  uint8_t *bad = malloc(size + 64);
  for (size_t cut = 0; cut < size; ++cut) REFUSED(good, cut, NULL); /* truncated */
  REFUSED(NULL, 0, NULL);
  for (size_t bit = 0; bit < 8 * size; ++bit) { /* every single bit flipped */
    memcpy(bad, good, size);
    bad[bit / 8] ^= (uint8_t)(1u << (bit % 8));
    REFUSED(bad, size, NULL);
  }

  /* Resealed, so that the checksum holds and the field itself is checked. */
  static const struct {
    const char *what;
    int field; /* 0 version 1 flags 2 pc 3 port 4 budget flag 5 call value 6 data count 7 slot count
                  8 live flag 9 free slot 10 digest 11 call count */
    uint32_t value;
    const char *reason;
  } mutations[] = {
      {"unknown version", 0, 2, "version 2"},
      {"unknown flags", 1, 1, "flags"},
      {"pc inside an instruction", 2, 4, "pc 4"},
      {"pc beyond the end", 2, 0x7FFFFFF0u, "pc"},
      {"port 255", 3, 255, "port"},
      {"budget flag 2", 4, 2, "budget"},
      {"return address inside an instruction", 5, 1, "not the address after a call"},
      {"return address of no call", 5, 0, "not the address after a call"},
      {"data stack longer than the bytes", 6, 1000000, "cut short"},
      {"data stack beyond its limit", 6, (16u << 20) + 1, "beyond the limit"},
      {"call stack beyond its limit", 11, 0xFFFFFFFFu, "beyond the limit"},
      {"slots beyond the limit", 7, (1u << 20) + 1, "beyond the limit"},
      {"slot neither live nor free", 8, 2, "neither live nor free"},
      {"free slot out of range", 9, 100000, "free slot"},
      {"another program", 10, 0x12345678u, "another program"},
  };
  for (size_t i = 0; i < sizeof mutations / sizeof mutations[0]; ++i) {
    memcpy(bad, good, size);
    const uint32_t v = mutations[i].value;
    switch (mutations[i].field) {
      case 0: put_le32(bad + AT_VERSION, v); break;
      case 1: put_le32(bad + AT_FLAGS, v); break;
      case 2: put_le32(bad + AT_PC, v); break;
      case 3: put_le32(bad + AT_PORT, v); break;
      case 4: bad[AT_BUDGET_SET] = (uint8_t)v; break;
      case 5: put_le32(bad + l.callValues, v); break;
      case 6: put_le32(bad + l.dataCount, v); break;
      case 7: put_le32(bad + l.slotCount, v); break;
      case 8: bad[l.firstSlot + 1] = (uint8_t)v; break;
      case 9: put_le32(bad + l.freeCount + 4, v); break;
      case 10: put_le32(bad + AT_DIGEST + 8, v); break;
      case 11: put_le32(bad + l.callCount, v); break;
    }
    reseal(bad, size);
    if (failures > 0) fprintf(stderr, "after: %s\n", mutations[i].what);
    REFUSED(bad, size, mutations[i].reason);
  }

  /* A live slot listed as free, and a free slot listed twice. */
  memcpy(bad, good, size);
  uint32_t liveIndex = 0;
  for (size_t at = l.firstSlot; at < l.freeCount; ++liveIndex) {
    if (bad[at + 1]) break;
    at += 2;
  }
  put_le32(bad + l.freeCount + 4, liveIndex);
  reseal(bad, size);
  REFUSED(bad, size, "free slot");
  memcpy(bad, good, size);
  put_le32(bad + l.freeCount + 8, le32(good + l.freeCount + 4));
  reseal(bad, size);
  REFUSED(bad, size, "listed once");

  /* Oversized: bytes after the end. */
  memcpy(bad, good, size - 4);
  memset(bad + size - 4, 0, 8);
  reseal(bad, size + 4);
  REFUSED(bad, size + 4, "bytes after the end");

  /* The same snapshot restores into the victim once nothing is wrong with it,
   * but not beyond the victim's memory limit. */
  CHECK(ORBEL_setmemorylimit(victim, 4 * 255 + 4) == 1);
  REFUSED(good, size, "memory limit");
  CHECK(ORBEL_setmemorylimit(victim, 0) == 1);

  /* Another program, and a running instance. */
  ORBEL_cpu *other = ORBEL_new();
  program p = {0};
  put(&p, F_L, OP_JMP, 1, 0, 0, 0);
  load(other, &p);
  char reason[200];
  CHECK(ORBEL_restore(other, good, size, reason, sizeof reason) == 0);
  CHECK(strstr(reason, "another program") != NULL);
  CHECK(ORBEL_start(other) == 1);
  CHECK(ORBEL_restore(other, good, size, reason, sizeof reason) == 0);
  CHECK(strstr(reason, "not idle") != NULL);
  CHECK(ORBEL_restore(NULL, good, size, reason, sizeof reason) == 0);
  ORBEL_reset(other);
  CHECK_EQ(ORBEL_snapshot(other, NULL, 0), 73 + 4 * 255); /* the fixed part and the register file */
  CHECK(ORBEL_snapshot(NULL, NULL, 0) == -1);
  ORBEL_free(other);

  CHECK(ORBEL_restore(victim, good, size, reason, sizeof reason) == 1);
  CHECK(same_snapshot(victim, good, size));
  free(bad);
  free(good);
  free(victimState);
  ORBEL_free(victim);
  ORBEL_free(source);
}

int main(int argc, char **argv) {
  if (argc > 2) {
    fprintf(stderr, "usage: %s [PROGRAM.orb]\n", argv[0]);
    return 2;
  }
  compile(argc == 2 ? argv[1] : ORBEL_SNAPSHOT_PROGRAM);
  run_uninterrupted();
  test_round_trips();
  test_paused();
  test_refusals();
  if (failures == 0) printf("snapshot host: all checks passed (%llu stops)\n", (unsigned long long)programLength);
  return failures == 0 ? 0 : 1;
}
