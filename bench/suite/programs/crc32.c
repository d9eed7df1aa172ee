/* CRC-32 (the reflected polynomial 0xEDB88320, as zlib computes it) of
 * standard input, read one character at a time. Usage: crc32 < FILE */
#include <stdint.h>
#include <stdio.h>

int main(void) {
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  uint32_t crc = 0xFFFFFFFFu;
  int ch;
  while ((ch = getchar()) != EOF) crc = table[(crc ^ (uint32_t)ch) & 0xFF] ^ (crc >> 8);
  printf("%u\n", crc ^ 0xFFFFFFFFu);
  return 0;
}
