/* The Ackermann function A(m, n), computed by its recursive definition
 * reps times; prints the sum (32-bit wrap). Usage: ackermann M N REPS */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static uint32_t ack(uint32_t m, uint32_t n) {
  if (m == 0) return n + 1;
  if (n == 0) return ack(m - 1, 1);
  return ack(m - 1, ack(m, n - 1));
}

int main(int argc, char **argv) {
  uint32_t m = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 10) : 2;
  uint32_t n = argc > 2 ? (uint32_t)strtoul(argv[2], NULL, 10) : 3;
  uint32_t reps = argc > 3 ? (uint32_t)strtoul(argv[3], NULL, 10) : 1;
  /* read anew for every repetition, so that the calls are not merged */
  volatile uint32_t argument = n;
  uint32_t total = 0;
  for (uint32_t r = 0; r < reps; r++) total += ack(m, argument);
  printf("%u\n", total);
  return 0;
}
