// The variables and constants the compiler hands out with their places
// (BCCompilerCtx_GetNames, GetNameReferences) on a program that writes them
// every way the language allows: var lists, a name declared again, proc
// parameters, def, bracket forms with and without type letters, braces,
// comments and label references that look like them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "orbel/orbelc_ext.h"

namespace {

using Context = std::unique_ptr<BCCompilerContext, decltype(&BCCompiler_FreeContext)>;

const char kProgram[] =
    "def limit 3\n"                    // 1
    "var {[n], [total]}\n"             // 2
    "set u[n] limit   # u[n] limit\n"  // 3: the comment names nothing
    "n:\n"                             // 4: a label called n
    "add u[total] [n]\n"               // 5
    "{u[total] = u[N] * limit + n()}\n"  // 6: N is n; n() calls the label
    "var {[total], [step]}\n"          // 7: total declared again
    "jmp l[n]\n"                       // 8: the label, not the variable
    "proc twice {[x]}\n"               // 9
    "push uxyz[x]tail\n";              // 10: letters after u and after ] are ignored

TEST(NamePlaces, DeclarationsAndUsesOfAProgram) {
  const Context context(BCCompiler_NewContext(), &BCCompiler_FreeContext);
  ASSERT_EQ(BCCompilerCtx_LoadSource(context.get(), kProgram), 1) << BCCompilerCtx_GetLastError(context.get());
  const BCCompilerName *names = nullptr;
  const int32_t count = BCCompilerCtx_GetNames(context.get(), &names);
  using Name = std::tuple<std::string, int32_t, int32_t, int32_t, int32_t, int32_t>;
  std::vector<Name> got;
  for (int32_t k = 0; k < count; ++k)
    got.emplace_back(names[k].name, names[k].kind, names[k].registerNumber, names[k].line, names[k].columnBegin,
                     names[k].columnEnd);
  const std::vector<Name> expected = {
      {"limit", BCCOMPILER_NAME_CONSTANT, -1, 1, 5, 10},  {"n", BCCOMPILER_NAME_VARIABLE, 0, 2, 7, 8},
      {"total", BCCOMPILER_NAME_VARIABLE, 1, 2, 12, 17}, {"step", BCCOMPILER_NAME_VARIABLE, 4, 7, 16, 20},
      {"x", BCCOMPILER_NAME_VARIABLE, 5, 9, 14, 15},  // 2 and 3: line 6 made temporaries
  };
  ASSERT_EQ(got, expected);

  const BCCompilerNameReference *references = nullptr;
  const int32_t referenceCount = BCCompilerCtx_GetNameReferences(context.get(), &references);
  using Use = std::tuple<std::string, int32_t, int32_t, int32_t>;
  std::vector<Use> uses;
  for (int32_t k = 0; k < referenceCount; ++k) {
    ASSERT_GE(references[k].name, 0);
    ASSERT_LT(references[k].name, count);
    uses.emplace_back(names[references[k].name].name, references[k].line, references[k].columnBegin,
                      references[k].columnEnd);
  }
  const std::vector<Use> expectedUses = {
      {"n", 3, 7, 8},       {"limit", 3, 10, 15}, {"total", 5, 7, 12}, {"n", 5, 15, 16},
      {"total", 6, 4, 9},   {"n", 6, 15, 16},     {"limit", 6, 20, 25}, {"total", 7, 7, 12},
      {"x", 10, 11, 12},
  };
  EXPECT_EQ(uses, expectedUses);
}

TEST(NamePlaces, NoneAfterAFailedLoadAndForTheDefaultContext) {
  const Context context(BCCompiler_NewContext(), &BCCompiler_FreeContext);
  ASSERT_EQ(BCCompilerCtx_LoadSource(context.get(), "var {[a]}\nset u[a] 1\nfrob u[a]\n"), 0);
  const BCCompilerName *names = reinterpret_cast<const BCCompilerName *>(1);
  EXPECT_EQ(BCCompilerCtx_GetNames(context.get(), &names), 0);
  EXPECT_EQ(BCCompilerCtx_GetNameReferences(context.get(), nullptr), 0);
  EXPECT_EQ(BCCompilerCtx_GetNames(nullptr, &names), 0);
  EXPECT_EQ(names, nullptr);
  // The plain calls answer for the default context.
  ASSERT_EQ(BCCompiler_LoadSource("def k 2\nvar {[a]}\nset u[a] k\n"), 1);
  const BCCompilerName *plain = nullptr;
  ASSERT_EQ(BCCompiler_GetNames(&plain), 2);
  EXPECT_STREQ(plain[0].value, "2");
  EXPECT_STREQ(plain[1].value, "");
  EXPECT_EQ(BCCompiler_GetNameReferences(nullptr), 2);
}

}  // namespace
