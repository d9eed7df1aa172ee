// The compiler's output on the whole corpus equals the stored copies: every
// image byte, listing character and error message.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "read_file.h"
#include "stored_copies.h"

namespace orbeltest {
namespace {

using Key = std::pair<std::string, bool>;

std::map<Key, std::string> StoredRecords() {
  std::map<Key, std::string> records;
  for (const StoredCopy &copy : ParseCopies(ReadFile(ORBEL_STORED_COPIES)))
    records[{copy.source, copy.optimized}] = copy.record;
  return records;
}

TEST(StoredCopies, EverySourceInBothModesMatches) {
  const std::map<Key, std::string> stored = StoredRecords();
  ASSERT_FALSE(stored.empty()) << ORBEL_STORED_COPIES << " is missing or empty";
  std::set<Key> seen;
  for (const StoredCopy &copy : CurrentCopies()) {
    const Key key{copy.source, copy.optimized};
    seen.insert(key);
    const auto found = stored.find(key);
    if (found == stored.end()) {
      ADD_FAILURE() << copy.source << (copy.optimized ? " -O" : "")
                    << ": no stored copy; run orbel_write_stored_copies if the source is new";
      continue;
    }
    EXPECT_EQ(found->second, copy.record) << copy.source << (copy.optimized ? " -O" : "")
                                          << ": output differs from the stored copy";
  }
  for (const auto &[key, record] : stored)
    EXPECT_TRUE(seen.count(key)) << key.first << ": stored, but the source is gone";
}

TEST(StoredCopies, CorpusHoldsFailingSources) {
  size_t errors = 0, images = 0;
  for (const auto &[key, record] : StoredRecords()) (record.rfind("error ", 0) == 0 ? errors : images)++;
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

}  // namespace
}  // namespace orbeltest
