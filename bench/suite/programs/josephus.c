/* The Josephus problem on a circular linked list kept in an array: n people
 * in a circle, every k-th is taken out until one is left; prints the
 * survivor's number (1 to n). Usage: josephus N K */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  uint32_t n = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 10) : 10;
  uint32_t k = argc > 2 ? (uint32_t)strtoul(argv[2], NULL, 10) : 3;
  if (n == 0 || k == 0) {
    printf("0\n");
    return 0;
  }
  uint32_t *next = malloc(n * sizeof *next);
  for (uint32_t i = 0; i < n; i++) next[i] = i + 1 == n ? 0 : i + 1;
  uint32_t before = n - 1; /* the one before the next to count */
  for (uint32_t left = n; left > 1; left--) {
    for (uint32_t step = 1; step < k; step++) before = next[before];
    next[before] = next[next[before]];
  }
  printf("%u\n", before + 1);
  return 0;
}
