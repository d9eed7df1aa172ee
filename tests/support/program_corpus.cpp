/*
 * Finds the `.orb` programs in one directory, reads the input and output that a source declares in
 * its own `# input:` and `# expect:` lines, and turns a program's path into an identifier-like
 * name. The functions share no state.
 */
#include "program_corpus.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

namespace orbeltest {
namespace {

// The text after `marker` with one separating blank dropped, or false when
// the line does not start with it (leading blanks allowed).
bool TakeDirective(const std::string &line, const std::string &marker, std::string &text) {
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line.compare(start, marker.size(), marker) != 0) return false;
  text = line.substr(start + marker.size());
  // Only one blank goes, so further ones count as text: `# expect:  7` gives " 7".
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return true;
}

}  // namespace

Expectations ReadExpectations(const std::string &source) {
  Expectations expected;
  std::istringstream lines(source);
  std::string text;
  for (std::string line; std::getline(lines, line);) {
    // getline splits at the newline alone, so a CRLF source would otherwise leave a carriage
    // return in the text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (TakeDirective(line, "# expect:", text)) {
      expected.output += text + "\n";
      expected.hasExpect = true;
    } else if (TakeDirective(line, "# input:", text)) {
      expected.input += text + "\n";
    }
  }
  return expected;
}

std::vector<std::string> TestPrograms(const std::string &prefix) {
  std::vector<std::string> paths;
  for (const auto &entry : std::filesystem::directory_iterator(ORBEL_PROGRAMS_DIR)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".orb" && name.rfind(prefix, 0) == 0) paths.push_back(entry.path().string());
  }
  // directory_iterator promises no order; sorting keeps the list the same from run to run.
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string ProgramTestName(const std::string &path) {
  // Without a slash, npos + 1 wraps to 0 and the whole path is kept. `dir/loop-2.orb` ends as
  // `loop_2`.
  std::string name = path.substr(path.find_last_of('/') + 1);
  name = name.substr(0, name.find('.'));
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

}  // namespace orbeltest
