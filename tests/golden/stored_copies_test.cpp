// The compiler's output on the whole corpus equals the stored copies: every
// image byte, listing character and error message. A difference is shown
// as a diff of the stored file against today's output.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "read_file.h"
#include "stored_copies.h"

namespace orbeltest {
namespace {

std::string StoredText(const std::string &name) {
  const std::filesystem::path path = std::filesystem::path(ORBEL_STORED_COPIES) / name;
  return std::filesystem::is_regular_file(path) ? ReadFile(path.string()) : std::string();
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(StoredCopies, EverySourceInBothModesMatches) {
  ASSERT_FALSE(StoredCopyFiles().empty()) << ORBEL_STORED_COPIES << " is missing or empty";
  for (const StoredCopy &copy : CurrentCopies()) {
    const std::string name = StoredCopyName(copy.source, copy.optimized);
    const std::string stored = StoredText(name);
    if (stored.empty()) {
      ADD_FAILURE() << name << ": no stored copy; run orbel_write_stored_copies if the source is new";
      continue;
    }
    if (stored != copy.text)
      ADD_FAILURE() << name << ": output differs from the stored copy (- stored, + today's output):\n"
                    << ::testing::internal::edit_distance::CreateUnifiedDiff(Lines(stored), Lines(copy.text));
  }
}

TEST(StoredCopies, EveryStoredFileHasItsSource) {
  std::set<std::string> expected;
  for (const std::string &source : StoredCopySources())
    for (bool optimized : {false, true}) expected.insert(StoredCopyName(source, optimized));
  for (const std::string &name : StoredCopyFiles())
    EXPECT_TRUE(expected.count(name)) << name << ": stored, but the source is gone";
}

TEST(StoredCopies, CorpusHoldsFailingSources) {
  size_t errors = 0, images = 0;
  for (const std::string &name : StoredCopyFiles()) (StoredText(name).rfind("error\n", 0) == 0 ? errors : images)++;
  EXPECT_GT(errors, 0u);
  EXPECT_GT(images, 0u);
}

TEST(StoredCopies, RecordsOfEqualOutputsAreEqualAndOfDifferentOnesDiffer) {
  // The record is a function of the output: the same source twice gives the
  // same record, plain and optimized builds of a program that -O changes differ.
  const std::string source = "tests/programs/opt_dead_code.orb";
  EXPECT_EQ(DescribeOutput(source, false), DescribeOutput(source, false));
  EXPECT_NE(DescribeOutput(source, false), DescribeOutput(source, true));
}

// Texts that differ in one line-end character, a backslash or a last line
// end are stored differently: the stored lines say every byte.
TEST(StoredCopies, StoredLinesTellApartTextsThatDifferOnlyInLineEnds) {
  const std::string texts[] = {"",       "a",      "a\r",       "a\n",      "a\r\n",    "a\n\r", "a\r\r",
                               "a\\r",   "a\\r\r", "a\\",       "\\ no line end", "a\r\\ no line end",
                               "a\rb",   "a\rb\r", "a\\nb\r"};
  for (char lineEnd : {'\r', '\n'}) {
    std::set<std::string> seen;
    for (const std::string &text : texts)
      EXPECT_TRUE(seen.insert(StoredLines(text, lineEnd)).second)
          << "'" << text << "' stored like another text (line end " << int(lineEnd) << ")";
  }
  // A listing reads as lines.
  EXPECT_EQ(StoredLines("0000: set\r0008: exit\r", '\r'), "0000: set\n0008: exit\n");
}

}  // namespace
}  // namespace orbeltest
