// The shared library as a host sees it: exactly the seven exports and the
// extensions of orbelc_ext.h, the load
// state, files with byte-order marks, and arbitrary input.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "orbel/orbelc.h"

namespace {

// The seven exports, looked up in a freshly loaded liborbelc.
struct Library {
  // Null marks a failed load for both the destructor and Complete. The function pointers below
  // have no initial value, so they may be read only once the handle is known to be set.
  void *handle = nullptr;
  // The pointer types are taken from the header's declarations and follow any change there.
  // decltype does not evaluate its operand, so this alone does not link the test to the functions.
  decltype(&BCCompiler_LoadSource) LoadSource;
  decltype(&BCCompiler_LoadSourceFile) LoadSourceFile;
  decltype(&BCCompiler_GetLastError) GetLastError;
  decltype(&BCCompiler_OptimizeCommands) OptimizeCommands;
  decltype(&BCCompiler_CompileToMem) CompileToMem;
  decltype(&BCCompiler_CompileToFile) CompileToFile;
  decltype(&BCCompiler_GetAssembly) GetAssembly;

  Library() {
    // RTLD_NOW resolves all undefined symbols here, so a missing one makes the load fail instead
    // of a later call. RTLD_LOCAL keeps the library's symbols from serving other libraries loaded
    // afterwards.
    handle = dlopen(ORBELC_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    Bind(LoadSource, "BCCompiler_LoadSource");
    Bind(LoadSourceFile, "BCCompiler_LoadSourceFile");
    Bind(GetLastError, "BCCompiler_GetLastError");
    Bind(OptimizeCommands, "BCCompiler_OptimizeCommands");
    Bind(CompileToMem, "BCCompiler_CompileToMem");
    Bind(CompileToFile, "BCCompiler_CompileToFile");
    Bind(GetAssembly, "BCCompiler_GetAssembly");
  }
  ~Library() {
    // Pointers the library returned, such as messages and images, must not be used after this.
    if (handle) dlclose(handle);
  }
  template <typename F>
  void Bind(F &function, const char *name) {
    // F is deduced from the member passed in, so the cast gives the member's own type. An export
    // that is not found yields null, which Complete reports.
    function = reinterpret_cast<F>(dlsym(handle, name));
  }
  bool Complete() const {
    // The handle is tested first, and the short circuit then keeps the unset pointers from being
    // read after a failed dlopen.
    return handle && LoadSource && LoadSourceFile && GetLastError && OptimizeCommands && CompileToMem &&
           CompileToFile && GetAssembly;
  }
};

TEST(Exports, OnlyTheSevenFunctionsAndTheExtensionsAreVisible) {
  // The option -D lists the dynamic symbols, the ones a host can look up, and --defined-only drops
  // those the library merely imports.
  const std::string command = std::string("nm -D --defined-only ") + ORBELC_LIBRARY_PATH;
  FILE *pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> exported;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    char address[64], type[8], name[400];
    // A usable line has three fields: address, type letter and name. The widths are one less than
    // the buffers, to leave room for the closing NUL. The letters cover code, data, read-only and
    // weak symbols in either case; other types are passed over.
    if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3 && std::strchr("TtDdBbVvWwRr", type[0]))
      exported.insert(name);
  }
  // If nm failed, the set could be empty or cut short, so its exit status is checked before the
  // names are compared.
  ASSERT_EQ(pclose(pipe), 0);
  const std::set<std::string> expected = {"BCCompiler_LoadSource",      "BCCompiler_LoadSourceFile",
                                          "BCCompiler_GetLastError",    "BCCompiler_OptimizeCommands",
                                          "BCCompiler_CompileToMem",    "BCCompiler_CompileToFile",
                                          "BCCompiler_GetAssembly",     "BCCompiler_GetErrorInfo",
                                          "BCCompiler_GetErrorHeadline",  "BCCompiler_GetErrorText",
                                          "BCCompiler_GetWarningCount", "BCCompiler_GetWarning",
                                          "BCCompiler_GetLineMap",      "BCCompiler_GetVariables",
                                          "BCCompiler_GetVariableInfo", "BCCompiler_GetLabels",
                                          "BCCompiler_CompileRawToMem", "BCCompiler_Version",
                                          "BCCompiler_NewContext",      "BCCompiler_FreeContext",
                                          "BCCompiler_Default",         "BCCompilerCtx_LoadSource",
                                          "BCCompilerCtx_LoadSourceFile", "BCCompilerCtx_GetLastError",
                                          "BCCompilerCtx_OptimizeCommands", "BCCompilerCtx_CompileToMem",
                                          "BCCompilerCtx_CompileToFile", "BCCompilerCtx_GetAssembly",
                                          "BCCompilerCtx_GetErrorInfo", "BCCompilerCtx_GetWarningCount",
                                          "BCCompilerCtx_GetWarning",   "BCCompilerCtx_GetLineMap",
                                          "BCCompilerCtx_GetVariables", "BCCompilerCtx_GetVariableInfo",
                                          "BCCompilerCtx_GetLabels",    "BCCompilerCtx_CompileRawToMem",
                                          "BCCompiler_GetValueGaps",    "BCCompilerCtx_GetValueGaps",
                                          "BCCompilerCtx_GetErrorHeadline", "BCCompilerCtx_GetErrorText",
                                          "BCCompiler_GetLabelReferences", "BCCompilerCtx_GetLabelReferences",
                                          "BCCompiler_GetNames",        "BCCompilerCtx_GetNames",
                                          "BCCompiler_GetNameReferences", "BCCompilerCtx_GetNameReferences",
                                          "BCCompiler_WarningName"};
  // Equality works both ways: an internal symbol that becomes visible fails the test just as a
  // lost export does, and a new extension has to be added to the list above.
  EXPECT_EQ(exported, expected);
}

TEST(Exports, FreshLibraryState) {
  Library lib;
  ASSERT_TRUE(lib.Complete()) << dlerror();
  EXPECT_STREQ(lib.GetLastError(), "No error");
  EXPECT_STREQ(lib.GetAssembly(), "");
  int32_t size = 0;
  const uint8_t *image = lib.CompileToMem(&size);
  ASSERT_NE(image, nullptr);
  // With nothing loaded there is still an image, the nine bytes that surround an empty code part.
  EXPECT_EQ(size, 9);
  EXPECT_EQ(lib.OptimizeCommands(1), 1);
  EXPECT_EQ(lib.OptimizeCommands(0), 1);
  EXPECT_EQ(lib.LoadSource(nullptr), 1);  // the empty text
  EXPECT_STREQ(lib.GetLastError(), "No error");
}

TEST(Exports, ReloadingTheLibraryStartsAFreshState) {
  for (int round = 0; round < 2; ++round) {
    Library lib;  // unloaded again at the end of each round
    ASSERT_TRUE(lib.Complete());
    EXPECT_STREQ(lib.GetLastError(), "No error") << round;
    EXPECT_STREQ(lib.GetAssembly(), "") << round;
    // The failed load leaves an error message behind on purpose. If the state outlived dlclose,
    // the second round would find that message instead of "No error".
    EXPECT_EQ(lib.LoadSource("var {[a]}\nbogus u[a]"), 0);
  }
}

TEST(Exports, FailedLoadKeepsItsMessage) {
  Library lib;
  ASSERT_TRUE(lib.Complete());
  EXPECT_EQ(lib.LoadSource("var {[a]}\nset u[a] u[b]"), 0);
  // The result is not needed; the call is made to show that asking for the listing does not reset
  // the message. CompileToMem below is held to the same rule.
  lib.GetAssembly();
  EXPECT_STREQ(lib.GetLastError(), "Unknown variable: line 2 parameter 2");
  int32_t size = 0;
  EXPECT_NE(lib.CompileToMem(&size), nullptr);
  // Nine bytes mean no code, so nothing of the refused program gets into the image.
  EXPECT_EQ(size, 9);
  EXPECT_STREQ(lib.GetLastError(), "Unknown variable: line 2 parameter 2");
}

class SourceFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test name keep test runs at the same time out of each other's
    // folders.
    folder = std::filesystem::temp_directory_path() /
             ("orbelc_files_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::string Write(const std::string &name, const std::string &bytes) {
    const std::string path = (folder / name).string();
    // Binary mode writes NUL and line-end bytes unchanged. The temporary stream is closed at the
    // end of the statement, so the file is complete before the library opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path folder;
  // The library is loaded again for each test along with the fixture, so no program or message
  // carries over.
  Library lib;
};

TEST_F(SourceFiles, ByteOrderMarksAreSkipped) {
  ASSERT_TRUE(lib.Complete());
  const std::string program = "var {[a]}\nset u[a] 1";
  ASSERT_EQ(lib.LoadSource(program.c_str()), 1);
  const std::string plain = lib.GetAssembly();
  // The marks are those of UTF-8, UTF-16 in both byte orders and big-endian UTF-32, with the empty
  // string as the case without a mark. The program after them stays in single bytes, so a mark is
  // only dropped and does not switch the decoding. The length 4 is needed because the string would
  // otherwise end at the first NUL and be empty.
  for (const std::string &mark : {std::string("\xEF\xBB\xBF"), std::string("\xFF\xFE"), std::string("\xFE\xFF"),
                                 std::string("\x00\x00\xFE\xFF", 4), std::string()}) {
    const std::string path = Write("bom.orb", mark + program);
    EXPECT_EQ(lib.LoadSourceFile(path.c_str()), 1) << lib.GetLastError();
    EXPECT_EQ(std::string(lib.GetAssembly()), plain);
  }
}

TEST_F(SourceFiles, TextEndsAtTheFirstNulByte) {
  ASSERT_TRUE(lib.Complete());
  // The 21 bytes are 7 for the exit line, 1 for the NUL, 12 for the words after it and 1 for the
  // literal's own closing NUL. Without the length the string would stop before the part under
  // test.
  const std::string path = Write("nul.orb", std::string("exit 1\n\0garbage here", 21));
  EXPECT_EQ(lib.LoadSourceFile(path.c_str()), 1) << lib.GetLastError();
  int32_t size = 0;
  lib.CompileToMem(&size);
  // Nine bytes plus eight for the single exit instruction; the words after the NUL add nothing.
  EXPECT_EQ(size, 17);
}

TEST_F(SourceFiles, ReadingStopsAtTheFirstNulOfAnEndlessDevice) {
  ASSERT_TRUE(lib.Complete());
  if (!std::filesystem::exists("/dev/zero")) GTEST_SKIP();
  EXPECT_EQ(lib.LoadSourceFile("/dev/zero"), 1);  // the empty text
  // A byte-order mark made of NUL bytes is still recognised.
  const std::string path = Write("bom32.orb", std::string("\x00\x00\xFE\xFF", 4) + "exit 2");
  EXPECT_EQ(lib.LoadSourceFile(path.c_str()), 1) << lib.GetLastError();
  int32_t size = 0;
  lib.CompileToMem(&size);
  // The mark itself starts with NUL bytes, so it has to be recognised before the text is ended at
  // a NUL. In the other order the text would be empty and the image only 9 bytes long.
  EXPECT_EQ(size, 17);
}

TEST_F(SourceFiles, MissingFileChangesNothingButTheMessage) {
  ASSERT_TRUE(lib.Complete());
  ASSERT_EQ(lib.LoadSource("exit 3"), 1);
  const std::string missing = (folder / "missing.orb").string();
  EXPECT_EQ(lib.LoadSourceFile(missing.c_str()), 0);
  // The message carries the path as it was passed in.
  EXPECT_EQ(std::string(lib.GetLastError()), "File not found: " + missing);
  int32_t size = 0;
  lib.CompileToMem(&size);
  EXPECT_EQ(size, 17);  // the earlier program is still there
  EXPECT_EQ(lib.LoadSourceFile(folder.string().c_str()), 0);  // a folder cannot be read
  EXPECT_EQ(lib.LoadSourceFile(nullptr), 0);
  // A null path is reported like a missing file with an empty name.
  EXPECT_STREQ(lib.GetLastError(), "File not found: ");
}

// Random byte strings and mutations of a valid program always end in 1 or in
// 0 with a message, and the library stays usable.
TEST(Exports, ArbitraryBytesNeverBreakTheLibrary) {
  // One library serves all rounds, so whatever a refused text leaves behind is met by the next
  // load.
  Library lib;
  ASSERT_TRUE(lib.Complete());
  // The starting program is valid and mixes declarations, a constant, a procedure, anonymous
  // labels, jumps both ways, an expression and a quoted number, so that small edits reach many
  // parts of the compiler.
  const std::string seed =
      "var {[a], [b]}\ndef k 5\nproc f {[x]}\nret u[x]\n@@:\nadd u[a] u[b] k\njl u[a] l[@b]\n"
      "set f[a] 1.5e3\nout {u[a] + 1}\njmp l[@f]\n@@:\nexit \"-1\"";
  const std::string alphabet = "{}[]\"#@:$%.,-+ \t\r\nuifl0123456789eaxbv;_\x01\x7f\xff";
  // The fixed seed gives the same sequence of raw numbers on each run, so a failing text can be
  // produced again.
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string text = seed;
    const int edits = 1 + int(random() % 8);
    for (int e = 0; e < edits; ++e) {
      // The extra position is the end of the text, where an insertion is possible but there is no
      // character to erase or replace; the size checks below skip those two edits there.
      const size_t at = random() % (text.size() + 1);
      // Every third round draws from all 256 byte values, the others from characters that mostly
      // have a meaning in the source. A NUL can come only from the first kind, and LoadSource then
      // sees the text just up to it.
      const char c = round % 3 == 0 ? char(random() % 256) : alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: text.insert(text.begin() + long(at), c); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = c; break;
      }
    }
    const int32_t loaded = lib.LoadSource(text.c_str());
    ASSERT_TRUE(loaded == 0 || loaded == 1);
    const std::string message = lib.GetLastError();
    if (loaded == 1) {
      ASSERT_EQ(message, "No error");
    } else {
      // The text is printed on failure because it was made at random and stands nowhere in the
      // test.
      ASSERT_NE(message, "No error") << text;
      ASSERT_FALSE(message.empty());
    }
    int32_t size = 0;
    // This holds after a refused load too: there is still an image of at least nine bytes.
    ASSERT_NE(lib.CompileToMem(&size), nullptr);
    ASSERT_GE(size, 9);
    ASSERT_NE(lib.GetAssembly(), nullptr);
  }
  // After all the damaged texts a plain program must still load.
  EXPECT_EQ(lib.LoadSource("exit 0"), 1);
}

}  // namespace
