// The mappings of this process that are writable and executable at once, as
// /proc/self/maps lists them: the lines, empty when there are none. The JIT
// must never leave one behind.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace orbeltest {

inline std::string WritableExecutableMappings() {
  std::string found;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    if (permissions.size() >= 3 && permissions[1] == 'w' && permissions[2] == 'x') found += line + "\n";
  }
  return found;
}

}  // namespace orbeltest
