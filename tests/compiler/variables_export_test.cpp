// BCCompiler_GetVariables and BCCompiler_GetVariableInfo as a host sees
// them, through the shared library: the declared names with their registers
// in the program as compiled, following each load and the optimizer.
#include <dlfcn.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "orbel/orbelc_ext.h"

namespace {

// One entry of BCCompiler_GetVariableInfo, copied.
struct Info {
  std::string name;
  int32_t registerNumber, declaredRegister, flags;
  bool operator==(const Info &) const = default;
};

// Prints an Info in a failure message.
[[maybe_unused]] void PrintTo(const Info &v, std::ostream *out) {
  *out << v.name << " r" << v.registerNumber << " (declared r" << v.declaredRegister << ") flags " << v.flags;
}

class VariablesExport : public ::testing::Test {
 protected:
  void SetUp() override {
    handle = dlopen(ORBELC_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    load = reinterpret_cast<decltype(load)>(dlsym(handle, "BCCompiler_LoadSource"));
    optimize = reinterpret_cast<decltype(optimize)>(dlsym(handle, "BCCompiler_OptimizeCommands"));
    variables = reinterpret_cast<decltype(variables)>(dlsym(handle, "BCCompiler_GetVariables"));
    info = reinterpret_cast<decltype(info)>(dlsym(handle, "BCCompiler_GetVariableInfo"));
    assembly = reinterpret_cast<decltype(assembly)>(dlsym(handle, "BCCompiler_GetAssembly"));
    gaps = reinterpret_cast<decltype(gaps)>(dlsym(handle, "BCCompiler_GetValueGaps"));
    ASSERT_TRUE(load && optimize && variables && info && assembly && gaps);
  }
  void TearDown() override {
    if (handle) dlclose(handle);
  }
  std::vector<std::pair<std::string, int32_t>> Variables() {
    const BCCompilerVariable *list = nullptr;
    const int32_t count = variables(&list);
    std::vector<std::pair<std::string, int32_t>> result;
    for (int32_t k = 0; k < count; ++k) result.emplace_back(list[k].name, list[k].registerNumber);
    EXPECT_EQ(variables(nullptr), count);
    return result;
  }

  std::vector<Info> Infos() {
    const BCCompilerVariableInfo *list = nullptr;
    const int32_t count = info(&list);
    std::vector<Info> result;
    for (int32_t k = 0; k < count; ++k)
      result.push_back({list[k].name, list[k].registerNumber, list[k].declaredRegister, list[k].flags});
    EXPECT_EQ(info(nullptr), count);
    return result;
  }

  void *handle = nullptr;
  decltype(&BCCompiler_LoadSource) load = nullptr;
  decltype(&BCCompiler_OptimizeCommands) optimize = nullptr;
  decltype(&BCCompiler_GetVariables) variables = nullptr;
  decltype(&BCCompiler_GetVariableInfo) info = nullptr;
  decltype(&BCCompiler_GetAssembly) assembly = nullptr;
  decltype(&BCCompiler_GetValueGaps) gaps = nullptr;

  // The gaps as (register, begin, end).
  std::vector<std::tuple<int32_t, uint32_t, uint32_t>> Gaps() {
    const BCCompilerValueGap *list = nullptr;
    const int32_t count = gaps(&list);
    std::vector<std::tuple<int32_t, uint32_t, uint32_t>> result;
    for (int32_t k = 0; k < count; ++k) result.emplace_back(list[k].registerNumber, list[k].begin, list[k].end);
    return result;
  }
};


using Names = std::vector<std::pair<std::string, int32_t>>;

TEST_F(VariablesExport, DeclaredNamesAndProcParametersInRegisterOrder) {
  ASSERT_EQ(load("var {[Total], [n]}\n"
                 "proc twice {[k]}\n"
                 "var {[n], [rest]}\n"
                 "add u[k] u[k] u[k]\n"
                 "ret 0\n"),
            1);
  // A name declared twice is one variable; names keep their capitals.
  const Names expected = {{"Total", 0}, {"n", 1}, {"k", 2}, {"rest", 3}};
  EXPECT_EQ(Variables(), expected);
  // Optimizing renumbers the registers: only k is still used, now in r0.
  ASSERT_EQ(optimize(1), 1);
  EXPECT_EQ(Variables(), (Names{{"k", 0}}));
}

constexpr int32_t kTemporary = BCCOMPILER_VARIABLE_TEMPORARY, kOut = BCCOMPILER_VARIABLE_OPTIMIZED_OUT;

TEST_F(VariablesExport, InfoTellsTemporariesAndOptimizedOutVariables) {
  // unused is never touched, dead only written; the brace group needs
  // temporaries; the most used register comes first after optimizing.
  ASSERT_EQ(load("var {[unused], [dead], [x], [y]}\n"
                 "in u[x]\n"
                 "set u[dead] 4\n"
                 "{u[y] = (u[x] + 1) * (u[x] + 2)}\n"
                 "out u[y]\n"
                 "inc u[x]\n"
                 "out u[x]\n"),
            1);
  const std::string temporary = "___temporary__register__num_";
  const std::vector<Info> declared = {{"unused", 0, 0, 0},
                                      {"dead", 1, 1, 0},
                                      {"x", 2, 2, 0},
                                      {"y", 3, 3, 0},
                                      {temporary + "0", 4, 4, kTemporary},
                                      {temporary + "1", 5, 5, kTemporary}};
  EXPECT_EQ(Infos(), declared);
  ASSERT_EQ(optimize(1), 1);
  const std::vector<Info> compiled = Infos();
  ASSERT_EQ(compiled.size(), declared.size());
  EXPECT_EQ(compiled[0], (Info{"unused", -1, 0, kOut}));
  EXPECT_EQ(compiled[1], (Info{"dead", -1, 1, kOut}));
  // x, y and the temporaries keep registers, each its own, all in the image.
  const std::string listing = assembly();
  std::vector<int32_t> kept;
  for (size_t k = 2; k < compiled.size(); ++k) {
    EXPECT_EQ(compiled[k].flags, declared[k].flags) << compiled[k].name;
    EXPECT_EQ(compiled[k].declaredRegister, declared[k].declaredRegister);
    ASSERT_GE(compiled[k].registerNumber, 0) << compiled[k].name;
    EXPECT_NE(listing.find("[r" + std::to_string(compiled[k].registerNumber) + "]"), std::string::npos);
    kept.push_back(compiled[k].registerNumber);
  }
  EXPECT_EQ(std::set<int32_t>(kept.begin(), kept.end()).size(), kept.size());
  // x is read and written most: the renumbering gives it r0, and the
  // listing's first instruction reads input into it.
  EXPECT_EQ(compiled[2].registerNumber, 0);
  EXPECT_NE(listing.find("in u[r0] "), std::string::npos);
  // GetVariables lists what the image keeps, by its registers there.
  Names expected;
  for (size_t k = 2; k < compiled.size(); ++k) expected.emplace_back(compiled[k].name, compiled[k].registerNumber);
  std::sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
  EXPECT_EQ(Variables(), expected);
  // Optimizing again follows the registers once more.
  ASSERT_EQ(optimize(1), 1);
  EXPECT_EQ(Infos(), compiled);
  // A failed load: no variables.
  ASSERT_EQ(load("var {[a]}\nfrob u[a]\n"), 0);
  EXPECT_EQ(Infos(), std::vector<Info>{});
}

TEST_F(VariablesExport, EachLoadReplacesTheList) {
  ASSERT_EQ(load("var {[a], [b]}\nset u[a] 1\n"), 1);
  EXPECT_EQ(Variables(), (Names{{"a", 0}, {"b", 1}}));
  ASSERT_EQ(load("var {[c]}\nset u[c] 1\n"), 1);
  EXPECT_EQ(Variables(), (Names{{"c", 0}}));
  ASSERT_EQ(load("push 1\n"), 1);
  EXPECT_EQ(Variables(), Names{});
  // A failed load leaves the empty program, without variables.
  ASSERT_EQ(load("var {[a]}\nset u[a] 1\n"), 1);
  ASSERT_EQ(load("var {[d]}\nfrob u[d]\n"), 0);
  EXPECT_EQ(Variables(), Names{});
  ASSERT_EQ(load("var {[e]}\nset u[e] 1\n"), 1);
  EXPECT_EQ(Variables(), (Names{{"e", 0}}));
}

using Gap = std::tuple<int32_t, uint32_t, uint32_t>;

TEST_F(VariablesExport, GapsWhereTheOptimizerRemovedAWrite) {
  // The copy into v merges into the multiplication (address 8 after
  // optimizing): stopped there, v does not hold a's value yet, as the plain
  // program's v would. w's first write is overwritten before any read, so
  // w lags from where that write was until the second one has run.
  ASSERT_EQ(load("var {[a], [v], [w]}\n"
                 "in u[a]\n"         // 0
                 "set u[v] u[a]\n"   // merged away
                 "mul u[v] u[a]\n"   // 8, 16 bytes
                 "set u[w] 1\n"      // removed
                 "out u[v]\n"        // 24
                 "set u[w] 2\n"      // 32, 12 bytes
                 "out u[w]\n"),      // 44
            1);
  EXPECT_EQ(Gaps(), std::vector<Gap>{});  // nothing before optimizing
  ASSERT_EQ(optimize(1), 1);
  const std::string listing = assembly();
  ASSERT_NE(listing.find("mul u[r1] u[r0] u[r0] \r# out u[v]\rout u[r1] \r"), std::string::npos)
      << listing;
  ASSERT_NE(listing.find("set u[r2] 2 \r# out u[w]\rout u[r2] \r"), std::string::npos) << listing;
  EXPECT_EQ(Gaps(), (std::vector<Gap>{{1, 8, 24}, {2, 24, 44}}));
  // A new load starts without gaps.
  ASSERT_EQ(load("var {[a]}\nin u[a]\nout u[a]\n"), 1);
  EXPECT_EQ(Gaps(), std::vector<Gap>{});
}

}  // namespace
