// Rewrites the stored copies (tests/golden/copies) from the compiler as
// built, and removes the files of sources that are gone. Run it only when a
// change of the images, listings or messages is intended.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "stored_copies.h"

int main() {
  const std::filesystem::path root = ORBEL_STORED_COPIES;
  std::set<std::string> written;
  for (const orbeltest::StoredCopy &copy : orbeltest::CurrentCopies()) {
    const std::string name = orbeltest::StoredCopyName(copy.source, copy.optimized);
    const std::filesystem::path path = root / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << copy.text;
    if (!file) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    written.insert(name);
  }
  for (const std::string &name : orbeltest::StoredCopyFiles())
    if (!written.count(name)) std::filesystem::remove(root / name);
  std::printf("wrote %zu files under %s\n", written.size(), root.c_str());
  return 0;
}
