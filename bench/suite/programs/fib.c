/* Recursive Fibonacci. Usage: fib N */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

/* Calls grow about as fast as the result: fib(4) makes 9 calls and returns 3. */
static uint32_t fib(uint32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

int main(int argc, char **argv) {
  uint32_t n = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 10) : 20;
  printf("%u\n", fib(n));
  return 0;
}
