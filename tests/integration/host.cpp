// The integration tests' host: standard console ports over strings.
#include "host.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "orbel/orbelc.h"
#include "orbel/orbelrt.h"

namespace orbel_integration {
namespace {

// Console state of the one instance running at a time.
struct Console {
  // Held by the port handler for its entire call and by RunImage while it resets the fields or
  // copies the output.
  std::mutex lock;
  std::string input;
  size_t inputAt = 0;
  // Set by a read on port 4 or 5 that fails, not by taking the last character, so port 6 still
  // answers 0 until a read has failed.
  bool endOfInput = false;
  std::string output;
};
Console console;

template <typename T>
void AppendNumber(std::string &out, T value) {
  // Large enough for 32-bit integers and the shortest form of a float, which is why the error is
  // ignored.
  char text[48];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  (void)error;
  out.append(text, end);
}

// Parses from inputAt and leaves it just behind the digits: on "12 -5" the first call returns 12,
// the second skips the space and returns 0xFFFFFFFB.
uint32_t ReadInteger() {
  while (console.inputAt < console.input.size() && std::isspace(uint8_t(console.input[console.inputAt])))
    ++console.inputAt;
  const char *first = console.input.data() + console.inputAt, *last = console.input.data() + console.input.size();
  int32_t value = 0;
  auto [end, error] = std::from_chars(first, last, value);
  // Text that is no number, a value beyond int32_t and exhausted input all end here. The position
  // stays put, so port 5 can still take the offending character.
  if (error != std::errc()) {
    console.endOfInput = true;
    return 0;
  }
  console.inputAt += size_t(end - first);
  return uint32_t(value);
}

void ConsolePort(ORBEL_cpu *, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  std::lock_guard<std::mutex> guard(console.lock);
  uint32_t *registers[3] = {r1, r2, r3};
  // The three ports differ only in how they read the bits: 0xFFFFFFFF and 7 print as "4294967295
  // 7" on port 0 and as "-1 7" on port 1. Null registers leave no gap.
  if (direction == ORBEL_PORT_OUT && port >= 0 && port <= 2) {
    bool first = true;
    for (uint32_t *r : registers) {
      if (!r) continue;
      if (!first) console.output += ' ';
      first = false;
      if (port == 0) AppendNumber(console.output, *r);
      if (port == 1) AppendNumber(console.output, int32_t(*r));
      if (port == 2) AppendNumber(console.output, std::bit_cast<float>(*r));
    }
    console.output += '\n';
  } else if (direction == ORBEL_PORT_OUT && port == 3) {
    // Low bytes only, with no separator or newline added.
    for (uint32_t *r : registers)
      if (r) console.output += char(*r & 0xFF);
  } else if (direction == ORBEL_PORT_IN) {
    for (uint32_t *r : registers) {
      if (!r) continue;
      if (port == 4) *r = ReadInteger();
      if (port == 5) {
        // The uint8_t cast keeps bytes above 127 from sign-extending, so byte 0xFF reads as 255
        // and stays distinct from the end marker 0xFFFFFFFF.
        if (console.inputAt < console.input.size()) {
          *r = uint8_t(console.input[console.inputAt++]);
        } else {
          console.endOfInput = true;
          *r = 0xFFFFFFFFu;
        }
      }
      if (port == 6) *r = console.endOfInput ? 1 : 0;
    }
  }
}

}  // namespace

RunResult RunImage(const uint8_t *image, int32_t length, const std::string &input) {
  RunResult result;
  result.compiled = true;
  {
    // The scope releases the lock before the program starts, since the handler takes the same
    // mutex.
    std::lock_guard<std::mutex> guard(console.lock);
    console.input = input;
    console.inputAt = 0;
    console.endOfInput = false;
    console.output.clear();
  }
  ORBEL_cpu *cpu = ORBEL_new();
  if (!cpu) return result;
  for (int32_t port = 0; port <= 6; ++port) ORBEL_addioporthandler(cpu, port, ConsolePort);
  ORBEL_setcode(cpu, image, length);
  if (ORBEL_start(cpu) == 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls until the program ends or the deadline passes; asking once more afterwards decides
    // finished, so a timeout still returns the output written so far.
    while (ORBEL_isrunning(cpu) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    result.finished = !ORBEL_isrunning(cpu);
  }
  ORBEL_free(cpu);
  std::lock_guard<std::mutex> guard(console.lock);
  result.output = console.output;
  return result;
}

RunResult CompileAndRun(const std::string &source, const std::string &input, bool optimize) {
  RunResult failed;
  if (!BCCompiler_LoadSource(source.c_str())) {
    failed.error = BCCompiler_GetLastError();
    return failed;
  }
  // Works on the source loaded above, so it has to come between loading and compiling.
  if (optimize && !BCCompiler_OptimizeCommands(1)) {
    failed.error = BCCompiler_GetLastError();
    return failed;
  }
  int32_t length = 0;
  const uint8_t *image = BCCompiler_CompileToMem(&length);
  if (!image) {
    failed.error = BCCompiler_GetLastError();
    return failed;
  }
  // The run uses its own copy and does not depend on how long the compiler keeps its buffer.
  const std::vector<uint8_t> copy(image, image + length);
  return RunImage(copy.data(), int32_t(copy.size()), input);
}

ProgramText ReadExpectations(const std::string &source) {
  ProgramText text;
  std::istringstream lines(source);
  std::string line;
  while (std::getline(lines, line)) {
    // ReadFile opens in binary mode, so CRLF files keep their carriage returns until here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("# expect: ", 0) == 0) text.expectedOutput += line.substr(10) + "\n";
    // An expected empty line may be written without the trailing space, which the prefix test
    // above would not match.
    if (line == "# expect:") text.expectedOutput += "\n";
    if (line.rfind("# input: ", 0) == 0) text.input += line.substr(9) + "\n";
  }
  return text;
}

std::string ReadFile(const std::string &path) {
  // A file that cannot be opened yields an empty string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> TestPrograms(const std::string &prefix) {
  std::vector<std::string> paths;
  for (const auto &entry : std::filesystem::directory_iterator(ORBEL_PROGRAMS_DIR)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".orb" && name.rfind(prefix, 0) == 0) paths.push_back(entry.path().string());
  }
  // Directory iteration has no specified order.
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace orbel_integration
