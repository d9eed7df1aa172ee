/* Fannkuch-redux: over every permutation of 1..N, in the order of the
 * count-array algorithm, the number of prefix reversals until 1 comes first;
 * prints checksum * 100 + the largest count, where the checksum adds the
 * counts of even-numbered permutations and subtracts those of odd-numbered
 * ones (32-bit wrap). Usage: fannkuch N */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  uint32_t n = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 10) : 7;
  if (n < 1 || n > 16) return 1;
  uint32_t perm1[16], perm[16], count[16];
  for (uint32_t i = 0; i < n; i++) perm1[i] = i;
  uint32_t maxFlips = 0, checksum = 0, permIndex = 0, r = n;
  for (;;) {
    for (; r != 1; r--) count[r - 1] = r;
    for (uint32_t i = 0; i < n; i++) perm[i] = perm1[i];
    uint32_t flips = 0;
    for (uint32_t k = perm[0]; k != 0; k = perm[0]) {
      for (uint32_t lo = 0, hi = k; lo < hi; lo++, hi--) {
        uint32_t t = perm[lo];
        perm[lo] = perm[hi];
        perm[hi] = t;
      }
      flips++;
    }
    if (flips > maxFlips) maxFlips = flips;
    checksum += (permIndex & 1) ? -flips : flips;
    /* The next permutation: rotate the first r + 1 elements until a count
     * is left. */
    for (;;) {
      if (r == n) {
        printf("%u\n", checksum * 100 + maxFlips);
        return 0;
      }
      uint32_t first = perm1[0];
      for (uint32_t i = 0; i < r; i++) perm1[i] = perm1[i + 1];
      perm1[r] = first;
      if (--count[r] > 0) break;
      r++;
    }
    permIndex++;
  }
}
