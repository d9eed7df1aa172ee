/* A minimal host of both libraries: compile a program, run it, print what
 * it sends to port 9. Prints "port 9: 42" when everything links and works. */
#include <orbel/orbelc.h>
#include <orbel/orbelrt.h>

#include <stdio.h>
#include <time.h>

static void OnPort(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  (void)cpu;
  (void)r2;
  (void)r3;
  if (direction == ORBEL_PORT_OUT && r1 != NULL) printf("port %d: %u\n", (int)port, (unsigned)*r1);
}

int main(void) {
  const char *source =
      "var {[a]}\n"
      "set u[a] 6\n"
      "mul u[a] u[a] 7\n"
      "siop 9\n"
      "out u[a]\n";
  if (!BCCompiler_LoadSource(source)) {
    fprintf(stderr, "compile error: %s\n", BCCompiler_GetLastError());
    return 1;
  }
  int32_t size = 0;
  const uint8_t *image = BCCompiler_CompileToMem(&size);
  ORBEL_cpu *cpu = ORBEL_new();
  if (image == NULL || cpu == NULL) return 1;
  ORBEL_addioporthandler(cpu, 9, OnPort);
  ORBEL_setcode(cpu, image, size);
  ORBEL_start(cpu);
  const struct timespec pause = {0, 1000000};
  while (ORBEL_isrunning(cpu)) nanosleep(&pause, NULL);
  ORBEL_free(cpu);
  return 0;
}
