// Rewrites tests/golden/stored_copies.txt from the compiler as built. Run it
// only when a change of the images, listings or messages is intended.
#include <cstdio>
#include <fstream>

#include "stored_copies.h"

int main() {
  const std::string text = orbeltest::FormatCopies(orbeltest::CurrentCopies());
  std::ofstream file(ORBEL_STORED_COPIES, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", ORBEL_STORED_COPIES);
    return 1;
  }
  std::printf("wrote %s\n", ORBEL_STORED_COPIES);
  return 0;
}
