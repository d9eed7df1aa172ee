// Reading a whole file into a string, bytes as they are.
#pragma once

#include <string>

namespace orbeltest {

// The file's contents, or "" when it cannot be read.
std::string ReadFile(const std::string &path);

}  // namespace orbeltest
