// The warnings of the analysis after a load: each fires on its mistake, at
// its place, and not on the nearest program that is right; across the test
// and example programs they fire exactly where those programs hold the
// mistake on purpose.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler_fixture.h"

namespace orbelc::testing {
namespace {

// One warning a case must produce. The test compares code and place exactly but only searches the
// message for textPart, so wording may change around the quoted piece.
struct Expected {
  WarningCode code;
  // Lines and columns count from 1 and columnEnd is one past the last character: the statement
  // {u[a] == 3} is 11 characters long and starts its line, so it spans 1 to 12.
  int32_t line, columnBegin, columnEnd;
  const char *textPart;  // a piece of the text
};

// One small program and the warnings it must give. An empty list is a check too: it says that this
// program, usually a near relative of a faulty one, must draw no analysis warning.
struct WarningCase {
  const char *what;
  const char *source;
  std::vector<Expected> warnings;  // all the analysis's warnings, in order
};

// Relies on the order of the enum: NoEffect is the first analysis code and the codes from there on
// count as analysis warnings. A line warning numbered after NoEffect would be counted here and
// upset the exact counts below.
bool IsAnalysisWarning(WarningCode code) { return int32_t(code) >= int32_t(WarningCode::NoEffect); }

// Adds a view of the warnings that leaves out those of single lines, such as IntegerRange, so the
// cases need to list only what the analysis finds.
class ProgramWarningsTest : public CompilerTest {
 protected:
  // Filters whatever the last Load left in state.warnings and keeps its order, which the case test
  // depends on when it compares by index.
  std::vector<WarningRecord> AnalysisWarnings() const {
    std::vector<WarningRecord> found;
    for (const WarningRecord &w : state.warnings)
      if (IsAnalysisWarning(w.code)) found.push_back(w);
    return found;
  }
};

const WarningCase kCases[] = {
    {"a comparison as a statement", "var {[a]}\nset u[a] 1\n{u[a] == 3}\nsiop 0\nout u[a]\n",
     {{WarningCode::NoEffect, 3, 1, 12, "one ="}}},
    {"arithmetic dropped, indented", "var {[a], [b]}\nset u[a] 1\nset u[b] 2\n  {u[a] + u[b]}  # sum\nout u[a] u[b]\n",
     {{WarningCode::NoEffect, 4, 3, 16, "no effect"}}},
    {"a bare variable in braces compiles to nothing", "var {[a]}\nset u[a] 1\n{u[a]}\nsiop 0\nout u[a]\n",
     {{WarningCode::NoEffect, 3, 1, 7, "no effect"}}},
    {"an assignment has an effect", "var {[a]}\nset u[a] 1\n{u[a] = u[a] == 3}\nsiop 0\nout u[a]\n", {}},
    {"an increment has an effect", "var {[a]}\nset u[a] 1\n{u[a]++}\nsiop 0\nout u[a]\n", {}},
    {"falls into a procedure", "var {[a]}\nset u[a] 1\nsiop 0\nout u[a]\nproc show {[x]}\nout u[x]\nret 0\n",
     {{WarningCode::FallIntoProc, 5, 6, 10, "from line 4"}}},
    {"a call just above a procedure returns into it",
     "jmp l[main]\nmain:\npush 1\ncall l[p]\nproc p {[y]}\nret 0\n",
     {{WarningCode::FallIntoProc, 5, 6, 7, "from line 4"}}},
    {"jumps over its procedure", "var {[a]}\nset u[a] 1\njmp l[main]\nproc show {[x]}\nsiop 0\nout u[x]\nret 0\nmain:\n"
     "push u[a]\ncall l[show]\n", {}},
    {"code after exit", "exit 0\nsiop 0\nsiop 1\n", {{WarningCode::Unreachable, 2, 1, 5, "after exit (line 1)"}}},
    {"code after jmp, one warning per stretch", "jmp l[end]\nsiop 0\nsiop 1\nend:\n",
     {{WarningCode::Unreachable, 2, 1, 5, "after jmp"}}},
    {"a label after ret makes code reachable", "jmp l[a]\nb:\nexit 1\na:\njmp l[b]\n", {}},
    {"a variable written and never read", "var {[a], [total]}\nset u[total] 5\nset u[a] 1\nsiop 0\nout u[a]\n",
     {{WarningCode::UnreadVariable, 1, 12, 17, "total is written (line 2)"}}},
    {"a value dropped by pop is no mistake", "var {[a], [drop]}\npush 1\npop u[drop]\nset u[a] 2\nsiop 0\nout u[a]\n",
     {}},
    {"rets at different depths",
     "var {[a]}\nset u[a] 1\njmp l[main]\nproc p {[x]}\ncmp 0\nje u[x] l[zero]\npush u[x]\nret 0\nzero:\nret 0\n"
     "main:\npush u[a]\ncall l[p]\n",
     {{WarningCode::StackDepth, 10, 1, 4, "at -1 but its ret on line 8 at 0"}}},
    {"callee pops its parameters, caller pops the result",
     "var {[a], [r]}\nset u[a] 2\njmp l[main]\nproc twice {[x]}\nadd u[x] u[x]\npush u[x]\nret 0\nproc wrap {[y]}\n"
     "push u[y]\ncall l[twice]\nret 0\nmain:\npush u[a]\ncall l[wrap]\npop u[r]\nsiop 0\nout u[r]\n",
     {}},
    {"a callee defined later adds its own effect",
     "var {[a]}\nset u[a] 1\njmp l[main]\nproc outer {[x]}\ncmp 0\nje u[x] l[skip]\npush u[x]\ncall l[inner]\nret 0\n"
     "skip:\npush u[x]\nret 0\nproc inner {[y]}\npush u[y]\npush u[y]\nret 0\nmain:\npush u[a]\ncall l[outer]\n",
     {{WarningCode::StackDepth, 12, 1, 4, "at 0 but its ret on line 9 at +1"}}},
    {"a loop that pushes cannot be decided",
     "var {[n]}\nset u[n] 1\njmp l[main]\nproc fill {[k]}\n@@:\npush u[k]\ndec u[k]\ncmp 0\njne u[k] l[@b]\nret 0\n"
     "main:\npush u[n]\ncall l[fill]\n",
     {}},
    {"a label never used", "var {[a]}\nset u[a] 1\nspare:\nsiop 0\nout u[a]\n",
     {{WarningCode::UnusedLabel, 3, 1, 6, "spare is never used"}}},
    {"a label where a brace comparison's own label stands",
     "var {[a], [b]}\nset u[a] 1\n{u[b] = u[a] == 3}\nspare:\nsiop 0\nout u[b]\n",
     {{WarningCode::UnusedLabel, 4, 1, 6, "spare"}}},
    {"a label jumped to backwards is used", "var {[a]}\nset u[a] 3\nloop:\ndec u[a]\ncmp 0\njne u[a] l[loop]\n", {}},
    {"a register read before any write", "var {[a], [b]}\nset u[a] u[b]\nsiop 0\nout u[a]\n",
     {{WarningCode::Uninitialized, 2, 10, 14, "u[b] is read before any write"}}},
    {"written on one path: no warning",
     "var {[a], [b]}\nset u[a] 1\ncmp 0\nje u[a] l[skip]\nset u[b] 4\nskip:\nsiop 0\nout u[b]\n", {}},
    {"written in a loop before the read comes round",
     "var {[a], [b]}\nset u[a] 2\ntop:\ncmp 1\nje u[a] l[done]\nset u[b] u[a]\ndec u[a]\njmp l[top]\ndone:\nsiop 0\n"
     "out u[b]\n",
     {}},
    {"a procedure's parameter is written by its pop",
     "var {[a]}\nset u[a] 1\njmp l[main]\nproc show {[x]}\nsiop 0\nout u[x]\nret 0\nmain:\npush u[a]\ncall l[show]\n",
     {}},
};

// The cases run one after another on the same fixture, so each also shows that nothing of the
// previous program's warnings carries over.
TEST_F(ProgramWarningsTest, EachMistakeIsWarnedOfAtItsPlace) {
  for (const WarningCase &c : kCases) {
    ASSERT_EQ(Load(c.source), 1) << c.what << ": " << Error();
    const std::vector<WarningRecord> found = AnalysisWarnings();
    // Must be an ASSERT: the loop below indexes c.warnings by the position in found, and a longer
    // found would read past its end. The first message is printed only when there is one.
    ASSERT_EQ(found.size(), c.warnings.size()) << c.what << (found.empty() ? "" : ": first says " + std::string(found[0].text));
    for (size_t i = 0; i < found.size(); ++i) {
      const Expected &want = c.warnings[i];
      EXPECT_EQ(found[i].code, want.code) << c.what << ": " << found[i].text;
      EXPECT_EQ(found[i].line, want.line) << c.what;
      EXPECT_EQ(found[i].columnBegin, want.columnBegin) << c.what;
      EXPECT_EQ(found[i].columnEnd, want.columnEnd) << c.what;
      EXPECT_NE(found[i].text.find(want.textPart), std::string::npos) << c.what << ": " << found[i].text;
    }
  }
}

// Mixes both kinds of warning in one program and reads state.warnings unfiltered, to check how
// they are merged.
TEST_F(ProgramWarningsTest, WarningsComeInSourceOrderAfterTheLineWarnings) {
  ASSERT_EQ(Load("var {[a], [b]}\nspare:\nset u[a] 4294967296\nset u[a] u[b]\nsiop 0\nout u[a]\n"), 1);
  std::vector<std::pair<int32_t, WarningCode>> order;
  for (const WarningRecord &w : state.warnings) order.emplace_back(w.line, w.code);
  // The line warning stands between two analysis warnings, so the list is ordered by line and not
  // by kind.
  const std::vector<std::pair<int32_t, WarningCode>> want = {
      {2, WarningCode::UnusedLabel}, {3, WarningCode::IntegerRange}, {4, WarningCode::Uninitialized}};
  EXPECT_EQ(order, want);
  // A failed load has no program, and no warnings of its shape.
  ASSERT_EQ(Load("var {[a]}\nspare:\nset u[a] u[b]\n"), 0);
  // The load fails because b is not declared. The unused label would otherwise earn a warning, and
  // the load before left two, so an empty result rules out both new and stale ones.
  EXPECT_TRUE(AnalysisWarnings().empty());
}

// The programs of the project hold these mistakes on purpose (the
// optimizer's tests of dead code, and programs that count on registers
// starting at 0); nothing else is warned of.
TEST_F(ProgramWarningsTest, TheProjectsProgramsEarnOnlyTheirDeliberateWarnings) {
  const std::vector<std::string> accepted = {
      "tests/programs/fe_control.orb:24 unreachable",
      "tests/programs/fe_control.orb:55 unreachable",
      "tests/programs/opt_dead_chains.orb:9 unread-variable",
      "tests/programs/opt_dead_chains.orb:9 unread-variable",
      "tests/programs/opt_dead_code.orb:13 uninitialized",
      "tests/programs/opt_dead_code.orb:17 unreachable",
      "tests/programs/opt_dead_code.orb:24 unreachable",
      "tests/programs/opt_dead_code.orb:30 unreachable",
      "tests/programs/opt_expressions.orb:18 uninitialized",
      "tests/programs/opt_loops.orb:24 unreachable",
      "tests/programs/opt_moves.orb:17 uninitialized",
      "tests/programs/opt_sound_call_to_next.orb:7 uninitialized",
      "tests/programs/opt_sound_inc_dec.orb:7 uninitialized",
  };
  namespace fs = std::filesystem;
  const fs::path root = ORBEL_SOURCE_DIR;
  std::vector<std::string> found;
  size_t programs = 0;
  for (const char *folder : {"tests/programs", "examples", "bench/suite/programs"}) {
    std::vector<fs::path> files;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root / folder))
      if (entry.path().extension() == ".orb") files.push_back(entry.path());
    // Directory iteration has no fixed order; sorting makes the programs load in the same sequence
    // on every machine.
    std::sort(files.begin(), files.end());
    for (const fs::path &file : files) {
      std::ifstream in(file, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      if (Load(text.str()) != 1) continue;  // the programs that show errors
      ++programs;
      // Paths are made relative to the source root so that the entries match wherever the project
      // is checked out.
      for (const WarningRecord &w : AnalysisWarnings())
        found.push_back(fs::relative(file, root).string() + ":" + std::to_string(w.line) + " " +
                        WarningName(int32_t(w.code)));
    }
  }
  // Programs that fail to load are skipped, so without this floor a broken Load or emptied folders
  // would leave little to check.
  EXPECT_GT(programs, 40u);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, accepted);
}

// Walks the codes from 1 to kWarningCodeCount, so the numbering must have no holes and the count
// must grow with each new code.
TEST(WarningNames, EveryCodeHasOneAndOnlyCodesHaveThem) {
  std::vector<std::string> names;
  for (int32_t code = 1; code <= kWarningCodeCount; ++code) {
    // Stops before the push_back below, because building a std::string from a null pointer is
    // undefined.
    ASSERT_NE(WarningName(code), nullptr) << code;
    names.push_back(WarningName(code));
  }
  // The numbers just outside the range, 0 and the count plus one, must give null instead of a
  // name.
  EXPECT_EQ(WarningName(0), nullptr);
  EXPECT_EQ(WarningName(kWarningCodeCount + 1), nullptr);
  EXPECT_STREQ(WarningName(int32_t(WarningCode::UnusedLabel)), "unused-label");
  std::sort(names.begin(), names.end());
  // After sorting, equal names are neighbours, so finding no adjacent pair proves that no two
  // codes share a name.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

}  // namespace
}  // namespace orbelc::testing
