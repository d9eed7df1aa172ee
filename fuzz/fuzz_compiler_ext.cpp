// Compiler extension fuzzer: arbitrary bytes as source text, loaded into a
// compiler context, then every table the extension calls hand out is
// checked against the source and the image, before and after optimizing:
//   - the error record names a line of the source and columns inside it,
//     and its texts are never NULL;
//   - each warning's line and columns lie inside the source;
//   - the line map has one entry per instruction of the image, at its
//     address, in ascending order, each naming a source line;
//   - variables' registers lie inside the register file, in register order;
//     a variable without a register is flagged as optimized out;
//   - value gaps run from one instruction start to another (or to the end);
//   - labels sit at instruction starts (or at the end of the code) or are
//     -1, and they, their references, the names and their uses point into
//     the source;
//   - CompileToMem, CompileRawToMem and CompileToFile give the same program.
// Input: byte 0 chooses the optimizer level (its low two bits; 0 = none),
// the rest is the source text.
#include <orbel/orbelc_ext.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "image.h"
#include "source_text.h"

namespace {

constexpr size_t kMaxSourceBytes = 1 << 16;

[[noreturn]] void Fail(const char *what, const std::string &detail = {}) {
  std::fprintf(stderr, "fuzz_compiler_ext: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

struct Source {
  orbeltool::SourceLineIndex lines;

  // A 1-based line and columns [begin, end) inside it (end may be one past
  // the last character: the place after it); begin 0 means "no column".
  void ExpectPlace(const char *what, int32_t line, int32_t begin, int32_t end, bool lineRequired) const {
    if (line == 0 && !lineRequired) return;
    if (line < 1 || size_t(line) > lines.size())
      Fail(what, "line " + std::to_string(line) + " of " + std::to_string(lines.size()));
    if (begin == 0 && end == 0) return;
    const int32_t past = int32_t(lines.Line(size_t(line)).size()) + 1;
    if (begin < 1 || begin > end || end > past + 1)
      Fail(what, "columns " + std::to_string(begin) + ".." + std::to_string(end) + " on line " +
                     std::to_string(line) + " of length " + std::to_string(past - 1));
  }
};

struct Program {
  orbelrt::LoadedImage image;
  std::set<uint32_t> starts;  // instruction addresses
  std::vector<uint32_t> order;
};

Program ReadProgram(const uint8_t *bytes, int32_t size, const char *which) {
  if (bytes == nullptr || size <= 0) Fail(which, "no image after a successful load");
  Program program;
  program.image = orbelrt::ReadImage(bytes, size_t(size));
  if (program.image.status != orbelrt::ImageStatus::Ok) Fail(which, "rejected: " + program.image.message);
  for (const auto &instruction :
       orbelrt::DecodeStream(program.image.stream.data(), program.image.stream.size())) {
    program.starts.insert(instruction.address);
    program.order.push_back(instruction.address);
  }
  return program;
}

std::vector<uint8_t> FileBytes(const std::string &path) {
  std::vector<uint8_t> bytes;
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) Fail("the written image file cannot be opened");
  uint8_t block[4096];
  for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) bytes.insert(bytes.end(), block, block + got);
  std::fclose(file);
  return bytes;
}

// A folder of the process's own for CompileToFile (which writes a temporary
// file beside the target and renames it).
const std::string &ImageFilePath() {
  static const std::string path = [] {
    char folder[] = "/tmp/fuzz_compiler_ext.XXXXXX";
    if (mkdtemp(folder) == nullptr) Fail("mkdtemp");
    return std::string(folder) + "/image.obx";
  }();
  return path;
}

void CheckError(BCCompilerContext *context, const Source &source) {
  BCCompilerError error{};
  if (BCCompilerCtx_GetErrorInfo(context, &error) != 1) Fail("GetErrorInfo refused a record");
  if (BCCompilerCtx_GetErrorInfo(context, nullptr) != 0) Fail("GetErrorInfo accepted NULL");
  if (error.code == BCCOMPILER_ERROR_NONE) Fail("a failed load left no error code");
  source.ExpectPlace("the error record", error.line, error.columnBegin, error.columnEnd, false);
  if (error.line == 0 && error.columnBegin != 0) Fail("error columns without a line");
  for (int32_t part : {BCCOMPILER_TEXT_DIAGNOSIS, BCCOMPILER_TEXT_HINT, -1, 2, 1 << 30})
    if (BCCompilerCtx_GetErrorText(context, part) == nullptr) Fail("GetErrorText returned NULL");
  if (BCCompilerCtx_GetErrorHeadline(context) == nullptr) Fail("GetErrorHeadline returned NULL");
}

void CheckWarnings(BCCompilerContext *context, const Source &source) {
  const int32_t count = BCCompilerCtx_GetWarningCount(context);
  if (count < 0) Fail("negative warning count");
  BCCompilerWarning warning{};
  for (int32_t index = 0; index < count; ++index) {
    if (BCCompilerCtx_GetWarning(context, index, &warning) != 1) Fail("GetWarning refused an index below the count");
    if (warning.text == nullptr) Fail("a warning without text");
    if (BCCompiler_WarningName(warning.code) == nullptr) Fail("a warning code without a name");
    source.ExpectPlace("a warning", warning.line, warning.columnBegin, warning.columnEnd, true);
  }
  for (int32_t index : {count, -1})
    if (BCCompilerCtx_GetWarning(context, index, &warning) != 0) Fail("GetWarning accepted an index outside the list");
}

void CheckTables(BCCompilerContext *context, const Source &source, const Program &program) {
  const uint32_t streamEnd = uint32_t(program.image.stream.size());
  const uint32_t registers = program.image.registerCount;
  auto isStart = [&](uint32_t address) { return program.starts.count(address) != 0; };

  const uint32_t *pairs = nullptr;
  const int32_t lineCount = BCCompilerCtx_GetLineMap(context, &pairs);
  if (lineCount != int32_t(program.order.size()))
    Fail("line map entries and instructions differ",
         std::to_string(lineCount) + " vs " + std::to_string(program.order.size()));
  for (int32_t i = 0; i < lineCount; ++i) {
    if (pairs[2 * i] != program.order[size_t(i)]) Fail("a line map address is not the instruction's");
    source.ExpectPlace("a line map entry", int32_t(pairs[2 * i + 1]), 0, 0, true);
  }

  const BCCompilerVariable *variables = nullptr;
  const int32_t variableCount = BCCompilerCtx_GetVariables(context, &variables);
  for (int32_t i = 0; i < variableCount; ++i) {
    if (variables[i].name == nullptr) Fail("a variable without a name");
    if (variables[i].registerNumber < 0 || uint32_t(variables[i].registerNumber) >= registers)
      Fail("a variable's register outside the register file", variables[i].name);
    if (i > 0 && variables[i].registerNumber < variables[i - 1].registerNumber) Fail("variables out of register order");
  }

  const BCCompilerVariableInfo *infos = nullptr;
  const int32_t infoCount = BCCompilerCtx_GetVariableInfo(context, &infos);
  for (int32_t i = 0; i < infoCount; ++i) {
    const BCCompilerVariableInfo &info = infos[i];
    if (info.name == nullptr) Fail("a variable record without a name");
    const bool removed = (info.flags & BCCOMPILER_VARIABLE_OPTIMIZED_OUT) != 0;
    if (removed != (info.registerNumber == -1)) Fail("optimized-out flag and register disagree", info.name);
    if (!removed && uint32_t(info.registerNumber) >= registers)
      Fail("a variable record's register outside the register file", info.name);
    if (info.declaredRegister < 0) Fail("a negative declared register", info.name);
  }

  const BCCompilerValueGap *gaps = nullptr;
  const int32_t gapCount = BCCompilerCtx_GetValueGaps(context, &gaps);
  for (int32_t i = 0; i < gapCount; ++i) {
    const BCCompilerValueGap &gap = gaps[i];
    if (gap.registerNumber < 0 || uint32_t(gap.registerNumber) >= registers) Fail("a gap's register outside the file");
    if (gap.begin >= gap.end || !isStart(gap.begin) || (gap.end != streamEnd && !isStart(gap.end)))
      Fail("a gap that is no range of instructions", std::to_string(gap.begin) + ".." + std::to_string(gap.end));
  }

  const BCCompilerLabel *labels = nullptr;
  const int32_t labelCount = BCCompilerCtx_GetLabels(context, &labels);
  for (int32_t i = 0; i < labelCount; ++i) {
    const BCCompilerLabel &label = labels[i];
    if (label.name == nullptr) Fail("a label without a name");
    if (label.address != -1 && !isStart(uint32_t(label.address)) && uint32_t(label.address) != streamEnd)
      Fail("a label's address is no instruction start", label.name + (": " + std::to_string(label.address)));
    source.ExpectPlace("a label", label.line, label.columnBegin, label.columnEnd, true);
  }
  const BCCompilerLabelReference *labelUses = nullptr;
  const int32_t labelUseCount = BCCompilerCtx_GetLabelReferences(context, &labelUses);
  for (int32_t i = 0; i < labelUseCount; ++i) {
    if (labelUses[i].label < 0 || labelUses[i].label >= labelCount) Fail("a label reference to no label");
    source.ExpectPlace("a label reference", labelUses[i].line, labelUses[i].columnBegin, labelUses[i].columnEnd, true);
  }

  const BCCompilerName *names = nullptr;
  const int32_t nameCount = BCCompilerCtx_GetNames(context, &names);
  for (int32_t i = 0; i < nameCount; ++i) {
    if (names[i].name == nullptr || names[i].value == nullptr) Fail("a name without its texts");
    source.ExpectPlace("a declared name", names[i].line, names[i].columnBegin, names[i].columnEnd, true);
  }
  const BCCompilerNameReference *nameUses = nullptr;
  const int32_t nameUseCount = BCCompilerCtx_GetNameReferences(context, &nameUses);
  for (int32_t i = 0; i < nameUseCount; ++i) {
    if (nameUses[i].name < 0 || nameUses[i].name >= nameCount) Fail("a name use of no name");
    source.ExpectPlace("a name use", nameUses[i].line, nameUses[i].columnBegin, nameUses[i].columnEnd, true);
  }
}

// Compiles three ways and checks that they agree; returns the program.
Program CheckCompiled(BCCompilerContext *context, bool toFile) {
  int32_t size = 0;
  const uint8_t *packed = BCCompilerCtx_CompileToMem(context, &size);
  if (packed == nullptr) Fail("CompileToMem failed after a successful load");
  const std::vector<uint8_t> packedBytes(packed, packed + size);
  const uint8_t *raw = BCCompilerCtx_CompileRawToMem(context, &size);
  Program program = ReadProgram(raw, size, "the raw image");
  const Program fromPacked = ReadProgram(packedBytes.data(), int32_t(packedBytes.size()), "the packed image");
  if (fromPacked.image.stream != program.image.stream || fromPacked.image.registerCount != program.image.registerCount)
    Fail("the raw and packed images hold different programs");
  if (toFile) {
    if (BCCompilerCtx_CompileToFile(context, ImageFilePath().c_str()) != 1)
      Fail("CompileToFile failed after a successful load");
    if (FileBytes(ImageFilePath()) != packedBytes) Fail("CompileToFile wrote other bytes than CompileToMem");
  }
  return program;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > kMaxSourceBytes) return 0;
  static BCCompilerContext *const context = BCCompiler_NewContext();
  if (context == nullptr) Fail("no context");

  const int level = data[0] & 3;
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  text = text.substr(0, text.find('\0'));
  Source source{orbeltool::SourceLines(text)};

  if (BCCompilerCtx_LoadSource(context, text.c_str()) != 1) {
    CheckError(context, source);
    return 0;
  }
  CheckWarnings(context, source);
  CheckTables(context, source, CheckCompiled(context, true));
  if (level != 0) {
    if (BCCompilerCtx_OptimizeCommands(context, level) != 1) return 0;
    CheckTables(context, source, CheckCompiled(context, false));
  }
  return 0;
}
