/* N-body: the sun and the four Jovian planets, advanced N steps of 0.01
 * days; prints trunc(-energy * 1e9) of the final energy. Single precision,
 * with the same operations in the same order as nbody.orb (which has no
 * square-root instruction): the square root is a first guess from the float's
 * bits and three Newton steps, and every sum is written out in the order
 * the Orbel program adds. Usage: nbody N */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define BODIES 5

/* Body i is index i across all seven arrays. Every index must be filled by body() before advance()
   or energy() runs, since both loop over all BODIES. Velocities are held per year, and masses as
   multiples of solarMass. */
static float x[BODIES], y[BODIES], z[BODIES], vx[BODIES], vy[BODIES], vz[BODIES], m[BODIES];

/* Shifting the bits right halves the exponent, and the added constant restores the bias. For s =
   4.0 the bits 0x40800000 become 0x3FFD1DF5, about 1.977; the first Newton step, the mean of r and
   s / r, already gives about 2.0001. The guess is never zero for s = 0, so s / r stays defined. */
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

static void body(int b, float px, float py, float pz, float pvx, float pvy, float pvz, float mass,
                 float daysPerYear, float solarMass) {
  x[b] = px; y[b] = py; z[b] = pz;
  vx[b] = pvx * daysPerYear; vy[b] = pvy * daysPerYear; vz[b] = pvz * daysPerYear;
  m[b] = mass * solarMass;
}

/* Kinetic energy of each body minus m[i] * m[j] / d for each pair, counted once because j starts
   at i + 1. */
static float energy(void) {
  float e = 0.0f;
  for (int i = 0; i < BODIES; i++) {
    float t = vx[i] * vx[i];
    float t2 = vy[i] * vy[i];
    t = t + t2;
    t2 = vz[i] * vz[i];
    t = t + t2;
    t2 = m[i] * 0.5f;
    t = t2 * t;
    e = e + t;
    for (int j = i + 1; j < BODIES; j++) {
      float dx = x[i] - x[j], dy = y[i] - y[j], dz = z[i] - z[j];
      float d2 = dx * dx;
      t = dy * dy;
      d2 = d2 + t;
      t = dz * dz;
      d2 = d2 + t;
      float d = newton_sqrt(d2);
      t = m[i] * m[j];
      t = t / d;
      e = e - t;
    }
  }
  return e;
}

/* Velocities are updated for all pairs before any position moves, so every pair sees positions
   from the same instant, and the position loop uses the new velocities. Two bodies must not
   coincide: the zero distance would make mag infinite. */
static void advance(float dt) {
  for (int i = 0; i < BODIES; i++) {
    /* Body i's velocity gathers in locals and is stored after the inner loop; that loop writes
       only to j > i, so the copies cannot go stale. */
    float xi = x[i], yi = y[i], zi = z[i], vxi = vx[i], vyi = vy[i], vzi = vz[i], mi = m[i];
    for (int j = i + 1; j < BODIES; j++) {
      float dx = xi - x[j], dy = yi - y[j], dz = zi - z[j];
      float d2 = dx * dx;
      float t = dy * dy;
      d2 = d2 + t;
      t = dz * dz;
      d2 = d2 + t;
      float mag = newton_sqrt(d2);
      /* The squared distance times the distance is its cube; one factor cancels against dx, dy and
         dz, leaving an inverse-square pull. At distance 2 this is 4 * 2 = 8, so mag becomes 0.01 /
         8 = 0.00125. */
      mag = d2 * mag;
      mag = dt / mag;
      float mm = m[j] * mag;
      t = dx * mm; vxi = vxi - t;
      t = dy * mm; vyi = vyi - t;
      t = dz * mm; vzi = vzi - t;
      /* Each side is scaled by the other body's mass with opposite sign, which keeps total
         momentum constant up to rounding. */
      mm = mi * mag;
      t = dx * mm; vx[j] = vx[j] + t;
      t = dy * mm; vy[j] = vy[j] + t;
      t = dz * mm; vz[j] = vz[j] + t;
    }
    vx[i] = vxi; vy[i] = vyi; vz[i] = vzi;
  }
  for (int i = 0; i < BODIES; i++) {
    float t = dt * vx[i]; x[i] = x[i] + t;
    t = dt * vy[i]; y[i] = y[i] + t;
    t = dt * vz[i]; z[i] = z[i] + t;
  }
}

int main(int argc, char **argv) {
  /* An argument that is not a number parses as 0, which prints the starting energy. */
  uint32_t n = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 10) : 1000;
  float pi = 3.141592653589793f;
  /* With masses scaled by 4 * pi * pi, the gravitational constant is 1 and appears nowhere in the
     formulas. */
  float solarMass = 4.0f * pi;
  solarMass = solarMass * pi;
  float daysPerYear = 365.24f;
  body(0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, daysPerYear, solarMass);
  body(1, 4.84143144246472090e+00f, -1.16032004402742839e+00f, -1.03622044471123109e-01f,
       1.66007664274403694e-03f, 7.69901118419740425e-03f, -6.90460016972063023e-05f, 9.54791938424326609e-04f,
       daysPerYear, solarMass);
  body(2, 8.34336671824457987e+00f, 4.12479856412430479e+00f, -4.03523417114321381e-01f,
       -2.76742510726862411e-03f, 4.99852801234917238e-03f, 2.30417297573763929e-05f, 2.85885980666130812e-04f,
       daysPerYear, solarMass);
  body(3, 1.28943695621391310e+01f, -1.51111514016986312e+01f, -2.23307578892655734e-01f,
       2.96460137564761618e-03f, 2.37847173959480950e-03f, -2.96589568540237556e-05f, 4.36624404335156298e-05f,
       daysPerYear, solarMass);
  body(4, 1.53796971148509165e+01f, -2.59193146099879641e+01f, 1.79258772950371181e-01f,
       2.68067772490389322e-03f, 1.62824170038242295e-03f, -9.51592254519715870e-05f, 5.15138902046611451e-05f,
       daysPerYear, solarMass);
  /* Offset the sun's momentum so that the system's is zero. */
  float px = 0.0f, py = 0.0f, pz = 0.0f;
  for (int i = 0; i < BODIES; i++) {
    float t = vx[i] * m[i]; px = px + t;
    t = vy[i] * m[i]; py = py + t;
    t = vz[i] * m[i]; pz = pz + t;
  }
  /* Dividing by solarMass suffices because the sun's mass factor is 1, and its velocity was zero
     during the summing. */
  vx[0] = px / solarMass; vx[0] = 0.0f - vx[0];
  vy[0] = py / solarMass; vy[0] = 0.0f - vy[0];
  vz[0] = pz / solarMass; vz[0] = 0.0f - vz[0];
  for (uint32_t step = 0; step < n; step++) advance(0.01f);
  float e = energy();
  e = e * -1e9f;
  /* Going through int64_t keeps a negative value defined; it then wraps modulo 2^32. */
  printf("%u\n", (uint32_t)(uint64_t)(int64_t)e);
  return 0;
}
