// The benchmark suite's programs as the runtime benchmarks run them: each
// with the parameters port 4 hands out and a text on port 5, either endless
// or of a given length followed by the end-of-input value.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "orbel/orbelc.h"
#include "orbel/orbelrt.h"
#include "orbel/orbelrt_ext.h"

namespace suitebench {

struct SuiteProgram {
  const char *name;
  std::vector<uint32_t> parameters;
};
inline const SuiteProgram kSuite[] = {
    {"loop", {10000000}},     {"fib", {27}},        {"sieve", {200000, 5}},   {"mandel", {32, 4}},
    {"nbody", {20000}},       {"fannkuch", {8}},    {"matrixnorm", {200}},    {"hanoi", {18}},
    {"ackermann", {3, 7, 1}}, {"queens", {9, 2}},   {"crc32", {}},            {"wordcount", {}},
    {"bintrees", {12}},       {"pairdist", {500, 1}}, {"josephus", {100000, 10}},
};

// What the ports of one instance hand out; its user data.
struct Ports {
  const std::vector<uint32_t> *parameters = nullptr;
  size_t next = 0;
  uint32_t text = 1;
  uint64_t textLeft = ~uint64_t{0};  // characters before the end of input
};

inline void ParameterPort(ORBEL_cpu *cpu, int32_t, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  auto *ports = static_cast<Ports *>(ORBEL_getuserdata(cpu));
  if (direction != ORBEL_PORT_IN) return;
  for (uint32_t *cell : {r1, r2, r3})
    if (cell != nullptr) *cell = ports->next < ports->parameters->size() ? (*ports->parameters)[ports->next++] : 0;
}

// Words of letters between spaces and line feeds, from a fixed generator.
inline void TextPort(ORBEL_cpu *cpu, int32_t, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  auto *ports = static_cast<Ports *>(ORBEL_getuserdata(cpu));
  if (direction != ORBEL_PORT_IN) return;
  for (uint32_t *cell : {r1, r2, r3}) {
    if (cell == nullptr) continue;
    if (ports->textLeft == 0) {
      *cell = 0xFFFFFFFFu;
      continue;
    }
    --ports->textLeft;
    ports->text = ports->text * 1103515245u + 12345u;
    const uint32_t pick = (ports->text >> 16) % 8;
    *cell = pick == 0 ? ' ' : pick == 1 ? '\n' : 'a' + (ports->text >> 20) % 26;
  }
}

// Binds the ports to `ports` on a new instance.
inline void BindPorts(ORBEL_cpu *cpu, Ports &ports) {
  ORBEL_setuserdata(cpu, &ports);
  ORBEL_addioporthandler(cpu, 4, ParameterPort);
  ORBEL_addioporthandler(cpu, 5, TextPort);
}

inline std::vector<uint8_t> Compile(const std::string &path) {
  int32_t size = 0;
  const uint8_t *bytes = nullptr;
  if (BCCompiler_LoadSourceFile(path.c_str())) bytes = BCCompiler_CompileToMem(&size);
  if (bytes == nullptr) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), BCCompiler_GetLastError());
    std::exit(1);
  }
  return std::vector<uint8_t>(bytes, bytes + size);
}

inline std::vector<uint8_t> CompileSuite(const char *name) {
  return Compile(std::string(ORBEL_SOURCE_DIR) + "/bench/suite/programs/" + name + ".orb");
}

}  // namespace suitebench
