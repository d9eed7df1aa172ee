/* Towers of Hanoi: the moves of n disks from peg 0 to peg 2, folded into a
 * hash (hash = hash * 33 + from * 3 + to, 32-bit wrap). Usage: hanoi N */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static uint32_t hash;

static void move(uint32_t n, uint32_t from, uint32_t to, uint32_t via) {
  if (n == 0) return;
  move(n - 1, from, via, to);
  hash = hash * 33 + from * 3 + to;
  move(n - 1, via, to, from);
}

int main(int argc, char **argv) {
  uint32_t n = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 10) : 10;
  move(n, 0, 2, 1);
  printf("%u\n", hash);
  return 0;
}
