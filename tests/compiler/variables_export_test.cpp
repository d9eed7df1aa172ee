// BCCompiler_GetVariables as a host sees it, through the shared library:
// the declared names with their registers, in register order, following
// each load.
#include <dlfcn.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "orbel/orbelc_ext.h"

namespace {

class VariablesExport : public ::testing::Test {
 protected:
  void SetUp() override {
    handle = dlopen(ORBELC_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    load = reinterpret_cast<decltype(load)>(dlsym(handle, "BCCompiler_LoadSource"));
    optimize = reinterpret_cast<decltype(optimize)>(dlsym(handle, "BCCompiler_OptimizeCommands"));
    variables = reinterpret_cast<decltype(variables)>(dlsym(handle, "BCCompiler_GetVariables"));
    ASSERT_TRUE(load && optimize && variables);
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

  void *handle = nullptr;
  decltype(&BCCompiler_LoadSource) load = nullptr;
  decltype(&BCCompiler_OptimizeCommands) optimize = nullptr;
  decltype(&BCCompiler_GetVariables) variables = nullptr;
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
  // Optimizing changes the code, not the registers of the names.
  ASSERT_EQ(optimize(1), 1);
  EXPECT_EQ(Variables(), expected);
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

}  // namespace
