// The names the compiler hands out agree with the source and the image, on
// every test program, plain and optimized: each label's columns hold its
// name in its line and its address starts an instruction (or is the end of
// the code, or -1 once optimized away); each reference's columns hold the
// name it is written with and name a listed label; so do the variables'
// and constants' declarations and uses; every variable's
// register lies in the image's register file; the value gaps are sorted,
// non-empty, apart, and within the code.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "orbel/orbelc_ext.h"
#include "program_corpus.h"

namespace {

// Each compiler list of positions is checked against the split source text, and addresses and
// registers against the raw image. The body runs twice on one context, plain and then optimized,
// and reloads the source each time so that the second round starts from fresh commands. In a round
// the image is built first, because its register count and code size bound the later checks, and
// the line map then gives the addresses at which instructions start. The label, name, variable and
// gap lists are read after that, from the same compiled state.
std::vector<std::string> Lines(const std::string &source) {
  std::vector<std::string> lines;
  std::istringstream in(source);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text of a line between 1-based columns [begin, end).
std::string Columns(const std::vector<std::string> &lines, int32_t line, int32_t begin, int32_t end) {
  // A bad position becomes a text with blanks and angle brackets, so the caller's comparison
  // reports a mismatch instead of reading outside the vector. For a good one, columns 7 to 8 of
  // "set u[a] 5" give substr(6, 1), which is "a".
  if (line < 1 || size_t(line) > lines.size() || begin < 1 || end < begin) return "<no such place>";
  return lines[size_t(line - 1)].substr(size_t(begin - 1), size_t(end - begin));
}

class CorpusNames : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusNames, AgreeWithTheSourceAndTheImage) {
  const std::string source = orbeltest::ReadFile(GetParam());
  const std::vector<std::string> lines = Lines(source);
  // The fatal ASSERT macros return from the body at once; the deleter still frees the context
  // then.
  const std::unique_ptr<BCCompilerContext, decltype(&BCCompiler_FreeContext)> owner(BCCompiler_NewContext(),
                                                                                  &BCCompiler_FreeContext);
  BCCompilerContext *context = owner.get();
  ASSERT_NE(context, nullptr);
  for (const bool optimize : {false, true}) {
    SCOPED_TRACE(optimize ? "optimized" : "plain");
    ASSERT_EQ(BCCompilerCtx_LoadSource(context, source.c_str()), 1) << BCCompilerCtx_GetLastError(context);
    if (optimize) {
      ASSERT_EQ(BCCompilerCtx_OptimizeCommands(context, 1), 1);
    }
    int32_t size = 0;
    const uint8_t *image = BCCompilerCtx_CompileRawToMem(context, &size);
    ASSERT_NE(image, nullptr);
    // The count is stored low byte first, so 03 00 00 00 is 3. Each byte is widened before its
    // shift, since a byte of 128 or more shifted by 24 would not fit a signed int.
    const uint32_t registerCount = uint32_t(image[1]) | uint32_t(image[2]) << 8 | uint32_t(image[3]) << 16 |
                                   uint32_t(image[4]) << 24;
    // Nine bytes of the image are not code, so an image of 17 bytes has its code end at address 8.
    const uint32_t codeEnd = uint32_t(size) - 9;
    const uint32_t *pairs = nullptr;
    const int32_t instructions = BCCompilerCtx_GetLineMap(context, &pairs);
    std::set<uint32_t> starts;
    // The map has two numbers per instruction, and the first of each pair is the code address.
    for (int32_t k = 0; k < instructions; ++k) starts.insert(pairs[2 * k]);

    const BCCompilerLabel *labels = nullptr;
    const int32_t labelCount = BCCompilerCtx_GetLabels(context, &labels);
    for (int32_t k = 0; k < labelCount; ++k) {
      const BCCompilerLabel &label = labels[k];
      EXPECT_EQ(Columns(lines, label.line, label.columnBegin, label.columnEnd), label.name) << label.name;
      if (label.address >= 0) {
        EXPECT_TRUE(starts.count(uint32_t(label.address)) || uint32_t(label.address) == codeEnd) << label.name;
      } else {
        EXPECT_TRUE(optimize) << label.name << " has no address before optimizing";
      }
    }
    const BCCompilerLabelReference *references = nullptr;
    const int32_t referenceCount = BCCompilerCtx_GetLabelReferences(context, &references);
    for (int32_t k = 0; k < referenceCount; ++k) {
      const BCCompilerLabelReference &reference = references[k];
      // These bounds are fatal checks because the index is used on the labels array just below.
      ASSERT_GE(reference.label, 0);
      ASSERT_LT(reference.label, labelCount);
      const std::string written = Columns(lines, reference.line, reference.columnBegin, reference.columnEnd);
      const BCCompilerLabel &label = labels[reference.label];
      // A reference to an anonymous label is written as a direction, in either letter case, so it
      // cannot be compared with the label's name.
      if (label.kind == BCCOMPILER_LABEL_ANONYMOUS) {
        EXPECT_TRUE(written == "@f" || written == "@b" || written == "@F" || written == "@B") << written;
      } else {
        EXPECT_EQ(written, label.name) << "line " << reference.line;
      }
    }

    const BCCompilerName *names = nullptr;
    const int32_t nameCount = BCCompilerCtx_GetNames(context, &names);
    for (int32_t k = 0; k < nameCount; ++k)
      EXPECT_EQ(Columns(lines, names[k].line, names[k].columnBegin, names[k].columnEnd), names[k].name)
          << "line " << names[k].line;
    const BCCompilerNameReference *uses = nullptr;
    const int32_t useCount = BCCompilerCtx_GetNameReferences(context, &uses);
    for (int32_t k = 0; k < useCount; ++k) {
      ASSERT_GE(uses[k].name, 0);
      ASSERT_LT(uses[k].name, nameCount);
      std::string written = Columns(lines, uses[k].line, uses[k].columnBegin, uses[k].columnEnd);
      std::string name = names[uses[k].name].name;
      if (names[uses[k].name].kind == BCCOMPILER_NAME_VARIABLE)  // read in small letters
        for (char &c : written) c = char(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(written, name) << "line " << uses[k].line;
    }

    const BCCompilerVariableInfo *variables = nullptr;
    const int32_t variableCount = BCCompilerCtx_GetVariableInfo(context, &variables);
    for (int32_t k = 0; k < variableCount; ++k) {
      const BCCompilerVariableInfo &variable = variables[k];
      // Comparing two truth values tests both directions: a flagged variable must have no
      // register, and one without a register must be flagged.
      EXPECT_EQ(variable.registerNumber < 0, (variable.flags & BCCOMPILER_VARIABLE_OPTIMIZED_OUT) != 0);
      if (variable.registerNumber >= 0) {
        EXPECT_LT(uint32_t(variable.registerNumber), registerCount) << variable.name;
      }
      // Before optimizing, no variable has moved from the register it was declared with.
      if (!optimize) {
        EXPECT_EQ(variable.registerNumber, variable.declaredRegister) << variable.name;
      }
    }
    const BCCompilerValueGap *gaps = nullptr;
    const int32_t gapCount = BCCompilerCtx_GetValueGaps(context, &gaps);
    if (!optimize) {
      EXPECT_EQ(gapCount, 0);
    }
    for (int32_t k = 0; k < gapCount; ++k) {
      EXPECT_LT(gaps[k].begin, gaps[k].end);
      EXPECT_LE(gaps[k].end, codeEnd);
      EXPECT_LT(uint32_t(gaps[k].registerNumber), registerCount);
      if (k == 0) continue;
      // The order is by register first and by address within one register, so gaps of different
      // registers may overlap.
      EXPECT_LE(gaps[k - 1].registerNumber, gaps[k].registerNumber);
      if (gaps[k].registerNumber == gaps[k - 1].registerNumber) {
        // The comparison is strict, so gaps that merely touch fail too: 4 to 8 followed by 8 to 12
        // in one register has to be listed as 4 to 12.
        EXPECT_GT(gaps[k].begin, gaps[k - 1].end);
      }
    }
  }
}

// Every path from TestPrograms becomes a test of its own, and GetParam hands that path to
// ReadFile.
INSTANTIATE_TEST_SUITE_P(Programs, CorpusNames, ::testing::ValuesIn(orbeltest::TestPrograms()),
                         orbeltest::ProgramParamName());

}  // namespace
