/*
 * Reads a file in binary mode through stream iterators; a failed open gives "".
 */
#include "read_file.h"

#include <fstream>
#include <iterator>

namespace orbeltest {

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace orbeltest
