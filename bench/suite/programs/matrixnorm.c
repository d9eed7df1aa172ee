/* Spectral norm: the largest singular value of the infinite matrix
 * A(i,j) = 1 / ((i+j)(i+j+1)/2 + i + 1), cut to N x N, by ten rounds of the
 * power method on AᵀA; prints trunc(norm * 1e9). Single precision, with the
 * same operations in the same order as matrixnorm.orb, including its
 * square root (a first guess from the float's bits and three Newton steps).
 * Usage: matrixnorm N */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static float newton_sqrt(float s) {
  uint32_t bits;
  memcpy(&bits, &s, 4);
  bits = (bits >> 1) + 0x1FBD1DF5u;
  float r;
  memcpy(&r, &bits, 4);
  for (int k = 0; k < 3; k++) {
    float q = s / r;
    q = r + q;
    r = q * 0.5f;
  }
  return r;
}

/* A(i,j) from the integer denominator, as the Orbel program computes it. */
static float a(uint32_t i, uint32_t j) {
  uint32_t k = i + j;
  uint32_t d = k + 1;
  d = k * d;
  d = d >> 1;
  d = d + i;
  d = d + 1;
  return 1.0f / (float)d;
}

/* out = A v (transposed: out = Aᵀ v). */
static void multiply(uint32_t n, const float *v, float *out, int transposed) {
  for (uint32_t i = 0; i < n; i++) {
    float sum = 0.0f;
    for (uint32_t j = 0; j < n; j++) {
      float t = transposed ? a(j, i) : a(i, j);
      t = t * v[j];
      sum = sum + t;
    }
    out[i] = sum;
  }
}

static void multiply_ata(uint32_t n, const float *v, float *out, float *scratch) {
  multiply(n, v, scratch, 0);
  multiply(n, scratch, out, 1);
}

int main(int argc, char **argv) {
  uint32_t n = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 10) : 100;
  float *u = malloc(n * sizeof *u), *v = malloc(n * sizeof *v), *w = malloc(n * sizeof *w);
  if (!u || !v || !w) return 1;
  for (uint32_t i = 0; i < n; i++) u[i] = 1.0f;
  for (int round = 0; round < 10; round++) {
    multiply_ata(n, u, v, w);
    multiply_ata(n, v, u, w);
  }
  float vbv = 0.0f, vv = 0.0f;
  for (uint32_t i = 0; i < n; i++) {
    float t = u[i] * v[i];
    vbv = vbv + t;
    t = v[i] * v[i];
    vv = vv + t;
  }
  float norm = vbv / vv;
  norm = newton_sqrt(norm);
  norm = norm * 1e9f;
  printf("%u\n", (uint32_t)(uint64_t)(int64_t)norm);
  free(u);
  free(v);
  free(w);
  return 0;
}
