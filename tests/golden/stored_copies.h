// Stored copies of the compiler's output: for every source of the corpus
// (tests/programs and its errors/, tests/golden/errors, examples,
// bench/suite/programs), compiled plainly and with -O, one file under
// tests/golden/copies holding the image bytes as hex, the image's
// disassembly and the listing, or the error message when the source does
// not compile. The files are text a diff can show line by line, and say
// every byte: a change of the output shows as the lines that changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orbeltest {

struct StoredCopy {
  std::string source;  // path relative to the project folder
  bool optimized = false;
  std::string text;    // the stored file's content
};

// The sources of the corpus, relative to the project folder, sorted.
std::vector<std::string> StoredCopySources();

// The stored file of one source and mode, relative to the copies folder:
// the source's path without ".orb", then ".plain.txt" or ".O.txt".
std::string StoredCopyName(const std::string &source, bool optimized);

// Compiles one source and renders its output as the stored file's text.
std::string DescribeOutput(const std::string &source, bool optimized);

// Every source in both modes, as the folder stores them.
std::vector<StoredCopy> CurrentCopies();

// The files of the copies folder, relative to it, sorted.
std::vector<std::string> StoredCopyFiles();

// Text as stored lines: each `lineEnd` becomes a line feed; a backslash, and
// a carriage return or line feed that is not the line end, are written as
// \\, \r and \n; text that does not end with `lineEnd` gets a last line
// "\ no line end". Different texts give different lines.
std::string StoredLines(std::string_view text, char lineEnd);

}  // namespace orbeltest
