/* Counting loop: sum of 0..n-1 with 32-bit wrap. Usage: loop N */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  uint32_t n = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 10) : 1000;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < n; i++) {
    sum += i;
    /* Keeps the loop a loop: without it gcc replaces it by n*(n-1)/2. */
    __asm__ volatile("" : "+r"(sum));
  }
  printf("%u\n", sum);
  return 0;
}
