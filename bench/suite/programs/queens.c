/* N-queens: the number of ways to place n queens on an n x n board so that
 * none attacks another, by a recursive search row by row with arrays that
 * mark the taken columns and diagonals, repeated reps times (the total is
 * printed). Usage: queens N REPS */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static uint32_t n, solutions;
static uint32_t column[32], rising[64], falling[64];

static void place(uint32_t row) {
  if (row == n) {
    solutions++;
    return;
  }
  for (uint32_t c = 0; c < n; c++) {
    uint32_t up = row + c, down = row + n - 1 - c;
    if (column[c] != 0 || rising[up] != 0 || falling[down] != 0) continue;
    column[c] = rising[up] = falling[down] = 1;
    place(row + 1);
    column[c] = rising[up] = falling[down] = 0;
  }
}

int main(int argc, char **argv) {
  n = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 10) : 8;
  uint32_t reps = argc > 2 ? (uint32_t)strtoul(argv[2], NULL, 10) : 1;
  if (n > 32) n = 32;
  for (uint32_t r = 0; r < reps; r++) place(0);
  printf("%u\n", solutions);
  return 0;
}
