/* A host written in C against the public header: creates instances, loads
 * raw and compressed images, exchanges values through ports, pauses,
 * resumes, resets and frees. Exits non-zero on the first wrong result. */
#include <orbel/orbelrt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>

#include "c_host_support.h"

/* Shared between the worker thread (in the handler) and main. */
static uint32_t last_out = 0, out_count = 0, next_in = 0, first_after_mark = 0;
static int marked = 0;
#define LOAD(v) __atomic_load_n(&(v), __ATOMIC_SEQ_CST)
#define STORE(v, x) __atomic_store_n(&(v), (x), __ATOMIC_SEQ_CST)

static void ports(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  (void)cpu;
  (void)r3;
  if (port == 4 && direction == ORBEL_PORT_IN) *r1 = LOAD(next_in);
  if (port == 0 && direction == ORBEL_PORT_OUT) {
    STORE(last_out, *r1 + (r2 ? *r2 : 0));
    if (LOAD(marked)) {
      STORE(first_after_mark, *r1);
      STORE(marked, 0);
    }
    __atomic_add_fetch(&out_count, 1, __ATOMIC_SEQ_CST);
  }
}

static void sleep_a_little(void) {
  struct timespec t = {0, 200000};
  nanosleep(&t, NULL);
}

static int wait_idle(ORBEL_cpu *cpu) {
  for (int i = 0; i < 100000 && ORBEL_isrunning(cpu); ++i) sleep_a_little();
  return !ORBEL_isrunning(cpu);
}

int main(void) {
  /* siop 4; in r1; mul r1, 3; siop 0; out r1, r2 (r2 = 300 is register 300) */
  program p = {0};
  put(&p, 36, 33, 1, 4, 0, 0);     /* siop 4 */
  put(&p, 33, 34, 1, 1, 0, 0);     /* in r1 */
  put(&p, 71, 5, 2, 1, 3, 0);      /* mul r1, 3 (i form) */
  put(&p, 70, 1, 2, 300, 5, 0);    /* set r300, 5 */
  put(&p, 36, 33, 1, 0, 0, 0);     /* siop 0 */
  put(&p, 64, 35, 2, 1, 300, 0);   /* out r1, r300 */

  ORBEL_cpu *cpu = ORBEL_new();
  CHECK(cpu != NULL);
  ORBEL_addioporthandler(cpu, 0, ports);
  ORBEL_addioporthandler(cpu, 4, ports);
  STORE(next_in, 14);
  load_with_registers(cpu, &p, 301);
  CHECK(ORBEL_start(cpu) == 1);
  CHECK(wait_idle(cpu));
  CHECK(LOAD(last_out) == 14 * 3 + 5);

  /* The same program, compressed (it repeats, so it shrinks). */
  const uint8_t *stream = p.bytes + 9;
  const size_t n = p.length;
  uint8_t repeated[1024];
  size_t m = 0;
  for (int i = 0; i < 8; ++i) {
    memcpy(repeated + m, stream, n);
    m += n;
  }
  uLongf packed_length = compressBound((uLong)m);
  uint8_t *compressed = malloc(9 + packed_length);
  CHECK(compress2(compressed + 9, &packed_length, repeated, (uLong)m, 9) == Z_OK);
  CHECK(packed_length < m);
  put_header(compressed, 301, (uint32_t)m);
  STORE(next_in, 100);
  STORE(out_count, 0);
  ORBEL_setcode(cpu, compressed, (int32_t)(9 + packed_length));
  free(compressed);
  CHECK(ORBEL_start(cpu) == 1);
  CHECK(wait_idle(cpu));
  CHECK(LOAD(out_count) == 8);
  CHECK(LOAD(last_out) == 305);

  /* An endless loop: inc r1; out r1; jmp 0. Pause, resume, reset, free. */
  program loop = {0};
  put(&loop, 32, 19, 1, 1, 0, 0);
  put(&loop, 32, 35, 1, 1, 0, 0);
  put(&loop, 35, 23, 1, 0, 0, 0);
  load(cpu, &loop);
  CHECK(ORBEL_start(cpu) == 1);
  CHECK(ORBEL_start(cpu) == 0);
  while (LOAD(out_count) < 1000) sleep_a_little();
  CHECK(ORBEL_pause(cpu) == 1);
  uint32_t paused_at = LOAD(last_out);
  sleep_a_little();
  CHECK(LOAD(last_out) == paused_at);
  STORE(marked, 1);
  CHECK(ORBEL_resume(cpu) == 1);
  while (LOAD(last_out) < paused_at + 1000) sleep_a_little();
  CHECK(LOAD(first_after_mark) == paused_at + 1); /* continues where it stopped */
  ORBEL_reset(cpu);
  CHECK(ORBEL_isrunning(cpu) == 0);
  STORE(marked, 1);
  CHECK(ORBEL_start(cpu) == 1);
  while (LOAD(marked)) sleep_a_little();
  CHECK(ORBEL_pause(cpu) == 1);
  CHECK(LOAD(first_after_mark) == 1); /* after a reset it starts over */

  ORBEL_cpu *second = ORBEL_new();
  CHECK(second != NULL);
  ORBEL_free(cpu);
  ORBEL_free(second);
  return checks_status("c host");
}
