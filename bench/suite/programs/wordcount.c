/* Word count of standard input, read one character at a time: lines (line
 * feeds), words (runs of characters other than space, tab, CR and LF) and
 * bytes, printed as (lines * 65599 + words) * 65599 + bytes (32-bit wrap).
 * Usage: wordcount < FILE */
#include <stdint.h>
#include <stdio.h>

int main(void) {
  uint32_t lines = 0, words = 0, bytes = 0;
  int ch, inword = 0;
  while ((ch = getchar()) != EOF) {
    bytes++;
    if (ch == '\n') lines++;
    if (ch == ' ' || ch == '\n' || ch == '\t' || ch == '\r') {
      inword = 0;
    } else if (!inword) {
      inword = 1;
      words++;
    }
  }
  printf("%u\n", (lines * 65599u + words) * 65599u + bytes);
  return 0;
}
