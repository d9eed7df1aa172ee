/*
 * Loads a program for debugging and answers questions about its instructions and source.
 * LoadDebugProgram compiles a source or takes an image as it is, validates and decodes the result,
 * then attaches debug information and, when readable, the source text. At and IndexAt search the
 * decoded instructions by halves and so need them in ascending address order.
 */
#include "debug_program.h"

#include <algorithm>
#include <cstdio>

#include "compile_source.h"
#include "disassemble.h"
#include "exit_status.h"
#include "file_io.h"
#include "line_map_file.h"
#include "run_program.h"
#include "source_text.h"

namespace orbeltool {

const orbelrt::DecodedInstruction *DebugProgram::At(uint32_t address) const {
  // An address inside an instruction finds the next one, whose address differs, and so gives
  // nullptr.
  auto found = std::lower_bound(instructions.begin(), instructions.end(), address,
                                [](const orbelrt::DecodedInstruction &d, uint32_t a) { return d.address < a; });
  return found != instructions.end() && found->address == address ? &*found : nullptr;
}

size_t DebugProgram::IndexAt(uint32_t address) const {
  // With instructions at 0 and 8, address 10 gives index 1. An address before the first gives 0,
  // and so does an empty list, so the caller must know that there are instructions before using
  // the index.
  auto after = std::upper_bound(instructions.begin(), instructions.end(), address,
                                [](uint32_t a, const orbelrt::DecodedInstruction &d) { return a < d.address; });
  return after == instructions.begin() ? 0 : static_cast<size_t>(after - instructions.begin()) - 1;
}

std::string DebugProgram::Location(uint32_t address) const {
  // The line lookup would give an address past the end the last known line, so such addresses are
  // shown by number alone.
  std::string where = address < codeLength ? info.Where(address) : "";
  return where.empty() ? "address " + std::to_string(address) : where + " (address " + std::to_string(address) + ")";
}

std::optional<std::string> DebugProgram::SourceLine(int n) const {
  if (!sourceText) return std::nullopt;
  return orbeltool::SourceLine(*sourceText, n);
}

int DebugProgram::SourceLineCount() const {
  if (!sourceText) return 0;
  // SourceLine walks the text from the start; a binary search over it keeps
  // this cheap enough for the few calls `list` makes.
  int low = 0, high = 1;
  // Doubles high until that line does not exist, then halves the distance. Line low exists, or low
  // is 0, and line high does not. For 10 lines the first loop ends with 8 and 16, and the second
  // tries 12, 10 and 11 and ends with low at 10.
  while (orbeltool::SourceLine(*sourceText, high)) {
    low = high;
    high *= 2;
  }
  while (high - low > 1) {
    int middle = low + (high - low) / 2;
    (orbeltool::SourceLine(*sourceText, middle) ? low : high) = middle;
  }
  // A line end at the very end of the text ends the last line; it starts no
  // empty one.
  if (low > 1 && orbeltool::SourceLine(*sourceText, low)->empty()) --low;
  return low;
}

std::string InstructionText(const orbelrt::DecodedInstruction &instruction) {
  const char *mnemonic = orbelrt::OpcodeMnemonic(instruction.opcode);
  // An opcode without a mnemonic is shown by its number, such as "op200".
  std::string text = mnemonic ? mnemonic : "op" + std::to_string(instruction.opcode);
  if (text.size() < 5) text.resize(5, ' ');
  for (int k = 0; k < instruction.count && k < 3; ++k)
    text += " " + OperandText(instruction.form, k, instruction.operands[k]);
  return text;
}

namespace {

uint32_t HeaderRegisterCount(const std::vector<uint8_t> &image) {
  if (image.size() < 5) return 0;
  // The count is in bytes 1 to 4, lowest byte first: 16, 1, 0, 0 means 272. Each byte is widened
  // before shifting so that the top one cannot overflow a signed int.
  return uint32_t(image[1]) | uint32_t(image[2]) << 8 | uint32_t(image[3]) << 16 | uint32_t(image[4]) << 24;
}

}  // namespace

DebugInfo DebugInfoForRun(const std::string &path, const std::string &name, const std::vector<uint8_t> &image,
                          bool fromSource) {
  // The compiler's tables describe the program it loaded last, so this must run before another one
  // is loaded.
  if (fromSource) return DebugInfoFromCompiler(name);
  if (IsStandardInput(path)) return {};
  std::string warning;
  std::optional<DebugInfo> info = ReadLineMapFor(path, image, &warning);
  if (!warning.empty()) std::fprintf(stderr, "orbel: warning: %s; no source lines\n", warning.c_str());
  // A line map that cannot be used costs only the source lines: the caller gets empty information
  // and carries on.
  return info ? *info : DebugInfo{};
}

std::vector<uint32_t> LinePairs(const DebugInfo &info) {
  std::vector<uint32_t> pairs;
  for (const auto &[address, line] : info.lines) {
    pairs.push_back(address);
    pairs.push_back(static_cast<uint32_t>(line));
  }
  return pairs;
}

int LoadDebugProgram(const std::string &path, const CompileOptions &options, DebugProgram *out) {
  std::string error;
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path, &error);
  if (!bytes) {
    std::fprintf(stderr, "orbel: %s\n", error.c_str());
    return kExitFileError;
  }
  // Filled in locally and moved to *out only at the end, so an early return leaves the caller's
  // program as it was.
  DebugProgram program;
  program.path = path;
  const bool fromSource = !IsImagePath(path, *bytes);
  program.fromSource = fromSource;
  if (fromSource) {
    LoadResult load = LoadProgramBytes(path, *bytes, options);
    if (load.status != kExitOk) return load.status;
    program.image = CompileLoadedProgram(&error);
    // An empty image is the sign that compiling failed, with the reason in error.
    if (program.image.empty()) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
      return kExitCompileError;
    }
    program.sourceText = std::string(
        SourceTextOf(std::string_view(reinterpret_cast<const char *>(bytes->data()), bytes->size())));
  } else {
    program.image = std::move(*bytes);
  }
  // A freshly compiled image passes through the same validation as one read from a file; only the
  // message differs.
  orbelrt::LoadedImage loaded = orbelrt::ReadImage(program.image.data(), program.image.size());
  if (loaded.status != orbelrt::ImageStatus::Ok) {
    std::fprintf(stderr, "orbel: %s: %s: %s\n", path.c_str(),
                 fromSource ? "the compiled image fails validation" : "malformed image", loaded.message.c_str());
    return kExitMalformedImage;
  }
  program.instructions = orbelrt::DecodeStream(loaded.stream.data(), loaded.stream.size());
  program.codeLength = static_cast<uint32_t>(loaded.stream.size());
  program.declaredRegisters = HeaderRegisterCount(program.image);
  program.info = DebugInfoForRun(path, path, program.image, fromSource);
  // For an image, the source path comes from its line map. Failing to read that source gives a
  // warning, not an error status.
  if (!fromSource && !program.info.sourcePath.empty()) {
    std::optional<std::vector<uint8_t>> source = ReadWholeFile(program.info.sourcePath, &error);
    if (source) {
      program.sourceText = std::string(
          SourceTextOf(std::string_view(reinterpret_cast<const char *>(source->data()), source->size())));
      // A line map of the first version names no labels and no letters:
      // the source has them.
      if (program.info.labels.empty()) AddSourceNames(*program.sourceText, &program.info);
    } else std::fprintf(stderr, "orbel: warning: %s; 'list' shows instructions\n", error.c_str());
  }
  *out = std::move(program);
  return kExitOk;
}

}  // namespace orbeltool
