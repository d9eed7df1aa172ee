// A host of both shared libraries for the expression tests: compiles a
// source, runs the image on a fresh instance and returns what the program
// wrote to ports 0 (unsigned), 1 (signed) and 2 (float), one line per "out".
#pragma once

#include <orbel/orbelc.h>
#include <orbel/orbelrt.h>

#include <bit>
#include <charconv>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orbel_expression_host {

inline std::mutex outputLock;
inline std::vector<std::string> output;  // one line per "out"

inline std::string Format(int32_t port, uint32_t bits) {
  if (port == 1) return std::to_string(static_cast<int32_t>(bits));
  if (port == 2) {
    char buffer[32];
    char *end = std::to_chars(buffer, buffer + sizeof buffer, std::bit_cast<float>(bits)).ptr;
    return std::string(buffer, end);
  }
  return std::to_string(bits);
}

inline void CapturePort(ORBEL_cpu *, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  if (direction != ORBEL_PORT_OUT) return;
  std::string line;
  for (uint32_t *cell : {r1, r2, r3}) {
    if (!cell) continue;
    if (!line.empty()) line += ' ';
    line += Format(port, *cell);
  }
  std::lock_guard lock(outputLock);
  output.push_back(line);
}

// Compiles and runs a source; the lines it printed, or one line describing
// what went wrong.
inline std::vector<std::string> CompileAndRun(const std::string &source, bool optimize) {
  if (!BCCompiler_LoadSource(source.c_str())) return {std::string("load failed: ") + BCCompiler_GetLastError()};
  if (optimize && !BCCompiler_OptimizeCommands(1)) return {std::string("optimize failed: ") + BCCompiler_GetLastError()};
  int32_t size = 0;
  const uint8_t *image = BCCompiler_CompileToMem(&size);
  if (!image) return {std::string("compile failed: ") + BCCompiler_GetLastError()};
  {
    std::lock_guard lock(outputLock);
    output.clear();
  }
  ORBEL_cpu *cpu = ORBEL_new();
  if (!cpu) return {"no instance"};
  for (int32_t port = 0; port < 3; ++port) ORBEL_addioporthandler(cpu, port, CapturePort);
  ORBEL_setcode(cpu, image, size);
  bool finished = ORBEL_start(cpu) == 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (finished && ORBEL_isrunning(cpu)) {
    if (std::chrono::steady_clock::now() > deadline) finished = false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ORBEL_free(cpu);
  std::lock_guard lock(outputLock);
  std::vector<std::string> printed = output;
  if (!finished) printed.push_back("did not finish");
  return printed;
}

}  // namespace orbel_expression_host
