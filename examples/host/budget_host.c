/* An example host of the Orbel runtime: compiles a program, then runs it in
 * slices of a fixed number of instructions, the way a game would run a
 * script once per frame or a server once per request, and gives up after a
 * number of slices, so that a program that never ends cannot hold the host.
 *
 *   orbel_budget_host PROGRAM.orb [SLICE [SLICES]]
 *
 * SLICE instructions per slice (default 10000), at most SLICES slices
 * (default 100000). The program's output on ports 0 (numbers) and 3
 * (characters) goes to standard output; a summary goes to standard error.
 * Exit status: 0 when the program ended, 1 on bad arguments or a compile
 * error, 2 when it was stopped, 3 when it failed (full stack).
 *
 * It shows three extensions of orbelrt_ext.h: user data (the port handler
 * finds the host's state through its cpu handle, with no global table),
 * ORBEL_wait (no polling for the end of a slice) and budgets. */
#include <orbel/orbelc.h>
#include <orbel/orbelrt.h>
#include <orbel/orbelrt_ext.h>
#include <stdio.h>
#include <stdlib.h>

/* What the port handler needs; reached through the instance's user data. */
typedef struct {
  FILE *out;
  unsigned long values; /* values written, for the summary */
} console;

static void console_port(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2,
                         uint32_t *r3) {
  console *host = ORBEL_getuserdata(cpu);
  uint32_t *cells[3] = {r1, r2, r3};
  if (host == NULL || direction != ORBEL_PORT_OUT) return;
  for (int i = 0; i < 3 && cells[i] != NULL; ++i) {
    if (port == 0) fprintf(host->out, i == 0 ? "%u" : " %u", (unsigned)*cells[i]);
    if (port == 3) fputc((int)(*cells[i] & 0xFF), host->out);
    ++host->values;
  }
  if (port == 0) fputc('\n', host->out);
}

int main(int argc, char **argv) {
  if (argc < 2 || argc > 4) {
    fprintf(stderr, "usage: %s PROGRAM.orb [SLICE [SLICES]]\n", argv[0]);
    return 1;
  }
  const unsigned long long slice = argc > 2 ? strtoull(argv[2], NULL, 10) : 10000;
  const unsigned long long slices = argc > 3 ? strtoull(argv[3], NULL, 10) : 100000;
  if (slice == 0 || slices == 0) {
    fprintf(stderr, "%s: SLICE and SLICES must be positive\n", argv[0]);
    return 1;
  }

  int32_t size = 0;
  const uint8_t *image = NULL;
  if (BCCompiler_LoadSourceFile(argv[1])) image = BCCompiler_CompileToMem(&size);
  if (image == NULL) {
    fprintf(stderr, "%s: %s\n", argv[1], BCCompiler_GetLastError());
    return 1;
  }

  console host = {stdout, 0};
  ORBEL_cpu *cpu = ORBEL_new();
  if (cpu == NULL || !ORBEL_trysetcode(cpu, image, size)) {
    fprintf(stderr, "%s: cannot load the program\n", argv[1]);
    return 1;
  }
  ORBEL_setuserdata(cpu, &host);
  ORBEL_addioporthandler(cpu, 0, console_port);
  ORBEL_addioporthandler(cpu, 3, console_port);

  /* One slice per turn: a new budget, a start (which continues at pc), and a
   * wait for the slice's end. Between slices the host could do other work. */
  ORBEL_runinfo info = {0};
  unsigned long long used = 0, executed = 0;
  while (used < slices) {
    ORBEL_setbudget(cpu, slice);
    ORBEL_start(cpu);
    ORBEL_wait(cpu, -1);
    ORBEL_getruninfo(cpu, &info);
    ++used;
    executed += info.executed;
    if (info.reason != ORBEL_END_BUDGET) break;
  }
  fflush(stdout);

  int status = 0;
  switch (info.reason) {
    case ORBEL_END_PROGRAM:
      fprintf(stderr, "ended after %llu instructions in %llu slices\n", executed, used);
      break;
    case ORBEL_END_EXIT:
      fprintf(stderr, "exit %u after %llu instructions in %llu slices\n", (unsigned)info.exitValue, executed, used);
      break;
    case ORBEL_END_BUDGET:
      fprintf(stderr, "stopped at pc %u after %llu slices of %llu instructions\n", (unsigned)info.pc, used, slice);
      status = 2;
      break;
    default:
      fprintf(stderr, "failed at pc %u (a stack is full) after %llu instructions\n", (unsigned)info.pc, executed);
      status = 3;
      break;
  }
  fprintf(stderr, "%lu values written\n", host.values);
  ORBEL_free(cpu);
  return status;
}
