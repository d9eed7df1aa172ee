// Every program example of the documentation compiles, and prints what the
// documentation says it prints. An example is a code block whose fence says
// `orbel`; when the next block (after blank lines only) is fenced `output`,
// that block is the program's exact standard output, checked through the
// tool as a user runs it, plainly and with -O. The instruction reference
// must give each instruction of the runtime's table an example.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instruction_table.h"
#include "process.h"
#include "read_file.h"

namespace {

struct DocExample {
  std::string file;  // path relative to the project
  int line = 0;      // line of the opening fence
  std::string source;
  bool hasOutput = false;
  std::string output;
};

// Named by place in test listings, not dumped as bytes.
void PrintTo(const DocExample &example, std::ostream *out) { *out << example.file << ":" << example.line; }

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool IsFence(const std::string &line, const std::string &info) { return line == "```" + info; }

// The fenced block opening at lines[at] (with `info` after the backticks):
// its text, and the index of the line after the closing fence.
size_t ReadBlock(const std::vector<std::string> &lines, size_t at, std::string &text) {
  size_t i = at + 1;
  for (; i < lines.size() && lines[i] != "```"; ++i) text += lines[i] + "\n";
  return i + 1;
}

std::vector<DocExample> ExamplesIn(const std::string &relative) {
  const std::vector<std::string> lines = Lines(orbeltest::ReadFile(std::string(ORBEL_SOURCE_DIR) + "/" + relative));
  std::vector<DocExample> examples;
  for (size_t i = 0; i < lines.size();) {
    if (!IsFence(lines[i], "orbel")) {
      ++i;
      continue;
    }
    DocExample example;
    example.file = relative;
    example.line = static_cast<int>(i + 1);
    i = ReadBlock(lines, i, example.source);
    size_t next = i;
    while (next < lines.size() && lines[next].empty()) ++next;
    if (next < lines.size() && IsFence(lines[next], "output")) {
      example.hasOutput = true;
      i = ReadBlock(lines, next, example.output);
    }
    examples.push_back(example);
  }
  return examples;
}

std::vector<DocExample> AllExamples() {
  std::vector<std::string> files = {"README.md"};
  for (const auto &entry : std::filesystem::directory_iterator(std::string(ORBEL_SOURCE_DIR) + "/docs"))
    if (entry.path().extension() == ".md") files.push_back("docs/" + entry.path().filename().string());
  std::sort(files.begin(), files.end());
  std::vector<DocExample> all;
  for (const std::string &file : files) {
    std::vector<DocExample> examples = ExamplesIn(file);
    all.insert(all.end(), examples.begin(), examples.end());
  }
  return all;
}

std::string TestName(const DocExample &example) {
  std::string name = example.file + "_line_" + std::to_string(example.line);
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

class DocExampleTest : public ::testing::TestWithParam<DocExample> {};

TEST_P(DocExampleTest, CompilesAndPrintsWhatTheDocSays) {
  const DocExample &example = GetParam();
  const std::string where = example.file + ":" + std::to_string(example.line);
  orbeltest::TempDir dir;
  const std::string source = dir.Write("example.orb", example.source);

  const orbeltest::ProcessResult built = orbeltest::RunProcess({ORBEL_TOOL, "build", source, "-o", dir.File("example.obx")});
  ASSERT_EQ(built.status, 0) << where << ": the example does not compile:\n" << built.err;
  if (!example.hasOutput) return;
  for (const char *mode : {"", "-O"}) {
    std::vector<std::string> command = {ORBEL_TOOL, "run", source, "--timeout", "20"};
    if (*mode) command.push_back(mode);
    const orbeltest::ProcessResult run = orbeltest::RunProcess(command);
    EXPECT_EQ(run.status, 0) << where << " " << mode << ":\n" << run.err;
    EXPECT_EQ(run.out, example.output) << where << " " << mode;
  }
}

INSTANTIATE_TEST_SUITE_P(Docs, DocExampleTest, ::testing::ValuesIn(AllExamples()),
                         [](const auto &info) { return TestName(info.param); });

// docs/instructions.md has a section per instruction ("### `mnemonic`"), and
// each holds at least one program example with its output.
TEST(InstructionReference, EveryInstructionHasAnExampleWithItsOutput) {
  const std::string relative = "docs/instructions.md";
  const std::vector<std::string> lines = Lines(orbeltest::ReadFile(std::string(ORBEL_SOURCE_DIR) + "/" + relative));
  const std::vector<DocExample> examples = ExamplesIn(relative);
  for (const auto &info : orbelrt::kInstructionInfo) {
    const std::string heading = std::string("### `") + info.mnemonic + "`";
    const auto at = std::find(lines.begin(), lines.end(), heading);
    if (at == lines.end()) {
      ADD_FAILURE() << relative << " has no section \"" << heading << "\"";
      continue;
    }
    const int start = static_cast<int>(at - lines.begin()) + 1;
    auto end = std::find_if(at + 1, lines.end(), [](const std::string &l) { return l.rfind("##", 0) == 0; });
    const int stop = static_cast<int>(end - lines.begin()) + 1;
    const bool found = std::any_of(examples.begin(), examples.end(), [&](const DocExample &e) {
      return e.line > start && e.line < stop && e.hasOutput;
    });
    EXPECT_TRUE(found) << relative << ":" << start << ": " << heading << " has no `orbel` example with an `output` block";
  }
}

}  // namespace
