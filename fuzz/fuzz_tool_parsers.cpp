// Fuzzer of the tool's text readers. Byte 0 chooses the reader, the rest is
// its input:
//   0  the line map file (IMAGE.lines): the input is a source, a NUL, and the
//      file's text; the source is compiled to the image the file is checked
//      against, and a line "image ?" stands for that image's true size and
//      CRC (so that inputs get past the staleness check). A map the reader
//      accepts must fit the image: addresses inside its code (a label may
//      name its end), ascending;
//      registers inside its register file. The map the tool writes for the
//      compiled program reads back as the same lines and names.
//   1  debugger command lines and expressions: each line is split, resolved
//      against a table of names, read as a number, and evaluated as an
//      expression and as an assignment over a small stopped program.
//   2  the source reader: line splitting read whole and line by line agree,
//      and the binary-byte scan in blocks of any size finds what the whole
//      scan finds (once four bytes have arrived).
//
// With ORBEL_FUZZ_WRITE_SEEDS=DIR set, the target turns its arguments into
// seed inputs in DIR and exits: each FILE.orb into a line map seed (the map
// the tool writes for it) and a source reader seed, any other file into a
// debugger command seed.
#include <orbel/orbelc_ext.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "debug_expression.h"
#include "debug_info.h"
#include "debugger_commands.h"
#include "image.h"
#include "line_map_file.h"
#include "source_text.h"

namespace {

constexpr size_t kMaxInputBytes = 1 << 16;

[[noreturn]] void Fail(const char *what, const std::string &detail = {}) {
  std::fprintf(stderr, "fuzz_tool_parsers: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

std::string ImageLine(const std::vector<uint8_t> &image) {
  // The tool's own writer knows the CRC: take its image line.
  const std::string written = orbeltool::FormatLineMap(image, "fuzz.obx", orbeltool::DebugInfo{});
  const size_t begin = written.find("\nimage ");
  if (begin == std::string::npos) Fail("the written map has no image line");
  const size_t end = written.find('\n', begin + 1);
  return written.substr(begin + 1, end - begin - 1);
}

void ExpectFits(const orbeltool::DebugInfo &info, const orbelrt::LoadedImage &loaded, uint32_t registerCount) {
  const uint64_t code = loaded.stream.size();
  for (size_t i = 0; i < info.lines.size(); ++i) {
    if (info.lines[i].first >= code) Fail("an accepted line address outside the code");
    if (info.lines[i].second < 1) Fail("an accepted line number below 1");
    if (i > 0 && info.lines[i].first <= info.lines[i - 1].first) Fail("accepted addresses out of order");
  }
  for (const auto &variable : info.variables)
    if (variable.registerNumber >= registerCount) Fail("an accepted variable outside the register file", variable.name);
  for (const auto &gap : info.gaps)
    if (gap.registerNumber >= registerCount || gap.begin >= gap.end || gap.end > code) Fail("an accepted gap that does not fit");
  for (const auto &label : info.labels)
    if (label.address > code) Fail("an accepted label past the end of the code", label.name);
  // The queries the debugger makes of it.
  for (const auto &[address, line] : info.lines) {
    if (info.LineOf(address) != line) Fail("LineOf disagrees with the map");
    int found = 0;
    const std::optional<uint32_t> back = info.AddressOfLine(line, &found);
    if (!back || found != line || info.LineOf(*back) != line) Fail("AddressOfLine disagrees with the map");
  }
  for (const auto &variable : info.variables) {
    (void)info.NameOf(variable.registerNumber);
    (void)info.InGap(variable.registerNumber, 0);
  }
}

// A compiled source: its image, and whether the map the tool writes for it
// read back.
struct Compiled {
  std::vector<uint8_t> image;
  orbelrt::LoadedImage loaded;
};

// The source compiled and its written map checked, once per source: most
// mutations change the map text, not the source, and compiling took most of
// an input's time. nullptr when the source does not load.
const Compiled *Compile(const std::string &source) {
  static std::unordered_map<std::string, std::optional<Compiled>> cache;
  if (cache.size() >= 256) cache.clear();
  const auto [entry, fresh] = cache.try_emplace(source);
  if (!fresh) return entry->second ? &*entry->second : nullptr;
  if (BCCompiler_LoadSource(source.c_str()) != 1) return nullptr;
  int32_t size = 0;
  const uint8_t *bytes = BCCompiler_CompileToMem(&size);
  if (bytes == nullptr) Fail("no image after a successful load");
  Compiled compiled;
  compiled.image.assign(bytes, bytes + size);
  compiled.loaded = orbelrt::ReadImage(compiled.image.data(), compiled.image.size());
  if (compiled.loaded.status != orbelrt::ImageStatus::Ok) Fail("the compiler's image is rejected");

  // The map the tool writes reads back.
  const orbeltool::DebugInfo info = orbeltool::DebugInfoFromCompiler("fuzz.orb");
  std::string error;
  const std::string written = orbeltool::FormatLineMap(compiled.image, "fuzz.obx", info);
  const std::optional<orbeltool::DebugInfo> reread = orbeltool::ParseLineMap(written, compiled.image, "fuzz.obx", &error);
  if (!reread) Fail("the written map does not read back", error);
  if (reread->lines != info.lines || reread->variables.size() != info.variables.size())
    Fail("the written map reads back as another");
  ExpectFits(*reread, compiled.loaded, compiled.loaded.registerCount);
  entry->second = std::move(compiled);
  return &*entry->second;
}

void FuzzLineMap(std::string_view input) {
  const size_t split = input.find('\0');
  if (split == std::string_view::npos) return;
  const Compiled *compiled = Compile(std::string(input.substr(0, split)));
  if (compiled == nullptr) return;
  const std::vector<uint8_t> &image = compiled->image;
  std::string text(input.substr(split + 1));
  for (size_t at = 0; (at = text.find("image ?", at)) != std::string::npos;) {
    const std::string real = ImageLine(image);
    text.replace(at, 7, real);
    at += real.size();
  }
  std::string error;
  const std::optional<orbeltool::DebugInfo> info = orbeltool::ParseLineMap(text, image, "fuzz.obx", &error);
  if (!info) {
    if (error.empty()) Fail("a refused map without a reason");
    return;
  }
  ExpectFits(*info, compiled->loaded, compiled->loaded.registerCount);
}

constexpr uint32_t kRegisters = 300;

void FuzzDebuggerLines(std::string_view input) {
  static const orbeltool::CommandName kNames[] = {
      {"break", "b"}, {"backtrace", "bt"}, {"continue", "c"}, {"condition", nullptr}, {"delete", "d"},
      {"display", nullptr}, {"print", "p"}, {"step", "s"}, {"stepi", "si"}, {"set", nullptr}, {"x", nullptr}};
  std::vector<uint32_t> registers(kRegisters);
  for (uint32_t i = 0; i < kRegisters; ++i) registers[i] = i * 0x9E3779B9u;
  orbeltool::ExpressionScope scope;
  scope.variable = [](const std::string &name) -> std::optional<uint32_t> {
    if (name == "a") return 0;
    if (name == "last") return kRegisters - 1;
    return std::nullopt;
  };
  scope.removed = [](const std::string &name) { return name == "gone"; };
  scope.unavailable = [](uint32_t number) { return number == 7; };
  scope.letterOf = [](uint32_t number) { return "uif"[number % 3]; };
  scope.readRegister = [&](uint32_t number) -> std::optional<uint32_t> {
    if (number >= kRegisters) return std::nullopt;
    return registers[number];
  };
  scope.readElement = [](uint32_t handle, uint32_t index) -> std::optional<uint32_t> {
    if (handle != 1 || index >= 16) return std::nullopt;
    return index * 3;
  };
  scope.label = [](const std::string &name) -> std::optional<uint32_t> {
    if (name == "loop") return 16;
    return std::nullopt;
  };
  scope.pc = 8;

  size_t begin = 0;
  while (begin <= input.size()) {
    size_t end = input.find('\n', begin);
    if (end == std::string_view::npos) end = input.size();
    const std::string line(input.substr(begin, end - begin));
    begin = end + 1;

    const orbeltool::CommandLine command = orbeltool::SplitCommandLine(line);
    std::string candidates;
    const int index = orbeltool::ResolveCommand(command.word, kNames, &candidates);
    if (index < -2 || index >= int(std::size(kNames))) Fail("ResolveCommand gave no index of the table");
    if (index == -2 && candidates.empty()) Fail("an ambiguous prefix without candidates");
    if (const std::optional<uint32_t> number = orbeltool::ParseUnsigned(command.arguments)) {
      if (orbeltool::ParseUnsigned(std::to_string(*number)) != number) Fail("a number does not read back");
    }
    const orbeltool::ExpressionResult result = orbeltool::EvaluateExpression(line, scope);
    if (!result.value && result.error.empty()) Fail("an expression refused without a reason", line);
    if (result.value) {
      const orbeltool::ExpressionValue &value = *result.value;
      if (value.type != 'u' && value.type != 'i' && value.type != 'f') Fail("a value of no type", line);
      if (value.wholeRegister && *value.wholeRegister >= kRegisters) Fail("a whole register outside the file", line);
      if (value.range && !value.elements.empty() && value.elements.front() != value.bits)
        Fail("a range whose value is not its first element", line);
    }
    const orbeltool::Assignment assignment = orbeltool::EvaluateAssignment(line, scope);
    if (!assignment.target && assignment.error.empty()) Fail("an assignment refused without a reason", line);
  }
}

constexpr size_t kLinesChecked = 16;

void FuzzSourceReader(std::string_view bytes) {
  const std::string_view text = orbeltool::SourceTextOf(bytes);
  if (text.size() + orbeltool::ByteOrderMarkLength(bytes) != bytes.size()) Fail("SourceTextOf is not the text after the mark");
  const orbeltool::SourceLineIndex lines = orbeltool::SourceLines(text);
  // SourceLine reads the whole text for one line: every line of a short
  // text, and of a longer one kLinesChecked spread over it and the last
  // (checking all made an input of a few thousand lines take a second).
  auto expectLine = [&](size_t n) {
    const std::optional<std::string> line = orbeltool::SourceLine(text, int(n + 1));
    if (!line || *line != lines.Line(n + 1)) Fail("SourceLine and SourceLines disagree", std::to_string(n + 1));
    if (line->find_first_of("\r\n") != std::string::npos) Fail("a line holds a line end");
  };
  const size_t stride = lines.size() <= kLinesChecked ? 1 : lines.size() / kLinesChecked;
  for (size_t n = 0; n < lines.size(); n += stride) expectLine(n);
  if (stride > 1) expectLine(lines.size() - 1);
  if (orbeltool::SourceLine(text, int(lines.size()) + 1)) Fail("a line past the last");
  if (orbeltool::SourceLine(text, 0)) Fail("a line 0");

  const std::optional<size_t> binary = orbeltool::FirstBinaryByte(bytes);
  if (binary) {
    if (*binary >= bytes.size() || orbeltool::IsTextByte(static_cast<unsigned char>(bytes[*binary])))
      Fail("FirstBinaryByte names a text byte");
  }
  // Arriving in blocks of a size the input chooses.
  const size_t block = bytes.empty() ? 1 : 1 + static_cast<unsigned char>(bytes.back()) % 64;
  orbeltool::BinaryScan scan;
  for (size_t have = 0; have < bytes.size();) {
    have = std::min(bytes.size(), have + block);
    scan.Update(bytes.substr(0, have));
  }
  // The scan in blocks only tells a reader when to stop: it waits for four
  // bytes (a byte-order mark may still be arriving) and leaves the final
  // word to the whole scan.
  if (scan.found() && scan.found() != binary) Fail("the scan in blocks names another byte");
  if (binary && bytes.size() >= 4 && !scan.found()) Fail("the scan in blocks missed a binary byte");
}

void WriteSeed(const std::filesystem::path &path, char mode, const std::string &body) {
  std::ofstream out(path, std::ios::binary);
  out << mode << body;
  if (!out) Fail("cannot write a seed", path.string());
}

void WriteSeeds(const std::filesystem::path &folder, int count, char **files) {
  std::filesystem::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    const std::filesystem::path file(files[i]);
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;  // libFuzzer's own flags
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string stem = file.filename().string();
    if (file.extension() != ".orb") {
      WriteSeed(folder / ("commands-" + stem), 1, text);
      continue;
    }
    WriteSeed(folder / ("source-" + stem), 2, text);
    if (BCCompiler_LoadSource(text.c_str()) != 1) continue;
    int32_t size = 0;
    const uint8_t *bytes = BCCompiler_CompileToMem(&size);
    if (bytes == nullptr) continue;
    const std::vector<uint8_t> image(bytes, bytes + size);
    std::string map = orbeltool::FormatLineMap(image, "fuzz.obx", orbeltool::DebugInfoFromCompiler("fuzz.orb"));
    const std::string real = ImageLine(image);
    map.replace(map.find(real), real.size(), "image ?");
    WriteSeed(folder / ("lines-" + stem), 0, text + '\0' + map);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  if (const char *folder = std::getenv("ORBEL_FUZZ_WRITE_SEEDS")) {
    WriteSeeds(folder, *argc - 1, *argv + 1);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > kMaxInputBytes) return 0;
  const std::string_view input(reinterpret_cast<const char *>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: FuzzLineMap(input); break;
    case 1: FuzzDebuggerLines(input); break;
    default: FuzzSourceReader(input); break;
  }
  return 0;
}
