/* Sieve of Eratosthenes on an array of 32-bit cells, repeated: the total
 * number of primes below N over all repetitions. Usage: sieve N REPS */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  uint32_t n = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 10) : 1000;
  uint32_t reps = argc > 2 ? (uint32_t)strtoul(argv[2], NULL, 10) : 1;
  uint32_t total = 0;
  for (uint32_t r = 0; r < reps; r++) {
    uint32_t *crossed = calloc(n ? n : 1, sizeof *crossed);
    for (uint32_t i = 2; i * i < n; i++)
      if (!crossed[i])
        for (uint32_t j = i * i; j < n; j += i) crossed[j] = 1;
    uint32_t composites = 0;
    for (uint32_t i = 2; i < n; i++) composites += crossed[i];
    total += n > 2 ? n - 2 - composites : 0;
    free(crossed);
  }
  printf("%u\n", total);
  return 0;
}
