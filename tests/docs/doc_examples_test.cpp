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

// The flags of an `orbel ... --help` text: the options' first column
// ("-O,--optimize", "--trace [=N]") split into its flags.
std::vector<std::string> FlagsOfHelp(const std::string &help) {
  std::vector<std::string> flags;
  bool inOptions = false;
  for (const std::string &line : Lines(help)) {
    if (line == "Options:") inOptions = true;
    else if (line.empty() || line[0] != ' ') inOptions = false;
    const size_t start = line.find_first_not_of(' ');
    if (!inOptions || start == std::string::npos || line[start] != '-') continue;
    const std::string column = line.substr(start, line.find("  ", start) - start);
    std::istringstream names(column.substr(0, column.find(' ')));
    for (std::string flag; std::getline(names, flag, ',');) flags.push_back(flag);
  }
  return flags;
}

// `FLAG` as a whole word of the text: not the start of a longer flag.
bool MentionsFlag(const std::string &text, const std::string &flag) {
  for (size_t at = text.find(flag); at != std::string::npos; at = text.find(flag, at + 1)) {
    const size_t end = at + flag.size();
    const bool startsWord = at == 0 || !(std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '-');
    const bool endsWord = end == text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-');
    if (startsWord && endsWord) return true;
  }
  return false;
}

// The commands the tool's help lists under "Subcommands:".
std::vector<std::string> CommandsOfHelp(const std::string &help) {
  std::vector<std::string> commands;
  bool inCommands = false;
  for (const std::string &line : Lines(help)) {
    if (line == "Subcommands:") inCommands = true;
    else if (line.empty() || line[0] != ' ') inCommands = false;
    else if (inCommands) commands.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return commands;
}

TEST(CommandLineReference, EveryFlagOfTheHelpIsDescribed) {
  const std::string reference = orbeltest::ReadFile(std::string(ORBEL_SOURCE_DIR) + "/docs/cli.md");
  ASSERT_FALSE(reference.empty());
  const orbeltest::ProcessResult toolHelp = orbeltest::RunProcess({ORBEL_TOOL, "--help"});
  std::vector<std::string> commands = CommandsOfHelp(toolHelp.out);
  EXPECT_GE(commands.size(), 6u) << toolHelp.out;
  commands.insert(commands.begin(), "");
  size_t flagsSeen = 0;
  for (const std::string &command : commands) {
    std::vector<std::string> argv = {ORBEL_TOOL};
    if (!command.empty()) argv.push_back(command);
    argv.push_back("--help");
    const orbeltest::ProcessResult help = orbeltest::RunProcess(argv);
    ASSERT_EQ(help.status, 0) << command << ": " << help.err;
    for (const std::string &flag : FlagsOfHelp(help.out)) {
      ++flagsSeen;
      EXPECT_TRUE(MentionsFlag(reference, flag)) << "orbel " << command << " --help names " << flag
                                                 << ", which docs/cli.md does not mention";
    }
  }
  // Every command has at least --help: the help texts were read.
  EXPECT_GE(flagsSeen, 14u);
}

}  // namespace
