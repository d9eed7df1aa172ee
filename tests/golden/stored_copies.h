// Stored copies of the compiler's output: for every source of the corpus
// (tests/programs and its errors/, tests/golden/errors, examples,
// bench/suite/programs), compiled plainly and with -O, the image and listing
// as length and CRC-32, or the error message when the source does not
// compile. One line per source and mode, so that a change shows as a line of
// the file's diff.
#pragma once

#include <string>
#include <vector>

namespace orbeltest {

struct StoredCopy {
  std::string source;  // path relative to the project folder
  bool optimized = false;
  std::string record;  // "image N CRC listing N CRC" or "error MESSAGE"
};

// The sources of the corpus, relative to the project folder, sorted.
std::vector<std::string> StoredCopySources();

// Compiles one source and describes its output as a record.
std::string DescribeOutput(const std::string &source, bool optimized);

// Every source in both modes, as the file stores them.
std::vector<StoredCopy> CurrentCopies();

// The file's text for these copies, and the copies read back from a text.
std::string FormatCopies(const std::vector<StoredCopy> &copies);
std::vector<StoredCopy> ParseCopies(const std::string &text);

}  // namespace orbeltest
