/* Pair distances: n points with coordinates from a linear congruential
 * generator (multiples of 1/65536 in [0, 1)), the sum of the distances of
 * all pairs, row by row, computed reps times; prints reps * trunc(sum *
 * 100) (32-bit wrap). Single precision;
 * the square root is a first guess from the float's bits (the exponent
 * halved) and three Newton steps, as in pairdist.orb, operation by
 * operation. Usage: pairdist N REPS */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static float root(float s) {
  uint32_t bits;
  memcpy(&bits, &s, 4);
  bits = (bits >> 1) + 0x1FC00000u;
  float r;
  memcpy(&r, &bits, 4);
  for (int k = 0; k < 3; k++) {
    float q = s / r;
    q = r + q;
    r = q * 0.5f;
  }
  return r;
}

/* The sum of the distances of all pairs of the n points, row by row. */
static float distances(uint32_t n, float *x, float *y) {
  uint32_t seed = 2024;
  for (uint32_t i = 0; i < n; i++) {
    seed = seed * 1103515245u + 12345u;
    x[i] = (float)((seed >> 16) & 0xFFFF);
    x[i] = x[i] / 65536.0f;
    seed = seed * 1103515245u + 12345u;
    y[i] = (float)((seed >> 16) & 0xFFFF);
    y[i] = y[i] / 65536.0f;
  }
  float total = 0.0f;
  for (uint32_t i = 0; i < n; i++) {
    float row = 0.0f;
    for (uint32_t j = i + 1; j < n; j++) {
      float dx = x[i] - x[j];
      float dy = y[i] - y[j];
      dx = dx * dx;
      dy = dy * dy;
      dx = dx + dy;
      row = row + root(dx);
    }
    total = total + row;
  }
  return total;
}

int main(int argc, char **argv) {
  uint32_t n = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 10) : 10;
  uint32_t reps = argc > 2 ? (uint32_t)strtoul(argv[2], NULL, 10) : 1;
  float *x = malloc((n + 1) * sizeof *x), *y = malloc((n + 1) * sizeof *y);
  uint32_t result = 0;
  for (uint32_t rep = 0; rep < reps; rep++) {
    float total = distances(n, x, y) * 100.0f;
    result += (uint32_t)(uint64_t)total;
  }
  printf("%u\n", result);
  return 0;
}
