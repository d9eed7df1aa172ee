/* Mandelbrot-style float loop: escape counts (at most 50 iterations) over the
 * grid [-2,1) x [-1,1) with RES points per unit, summed over REPS passes.
 * Single precision throughout; the grid step is a power of two so that every
 * point is exact. Usage: mandel RES REPS */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  uint32_t res = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 10) : 16;
  uint32_t reps = argc > 2 ? (uint32_t)strtoul(argv[2], NULL, 10) : 1;
  const int maxIterations = 50;
  float step = 1.0f / (float)res;
  uint32_t total = 0;
  for (uint32_t r = 0; r < reps; r++) {
    for (uint32_t y = 0; y < 2 * res; y++) {
      float ci = (float)y * step - 1.0f;
      for (uint32_t x = 0; x < 3 * res; x++) {
        float cr = (float)x * step - 2.0f;
        float zr = 0.0f, zi = 0.0f;
        int k = 0;
        while (k < maxIterations) {
          float zr2 = zr * zr, zi2 = zi * zi;
          if (zr2 + zi2 > 4.0f) break;
          zi = zr * zi;
          zi = zi + zi + ci;
          zr = zr2 - zi2 + cr;
          k++;
        }
        total += (uint32_t)k;
      }
    }
  }
  printf("%u\n", total);
  return 0;
}
