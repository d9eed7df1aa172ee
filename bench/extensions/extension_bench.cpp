// What the runtime's extensions cost a run: a program of the benchmark suite
// compiled and run once, plainly, with a budget that never runs out, or with
// a breakpoint where the hot code does not go (the program's first
// instruction, which a run starting there passes). bench/extensions/run.py interleaves these runs with the suite
// host of the same and of another build.
//
//   rt_extension_bench plain|budget|breakpoint FILE [-O] [-p N]...
//
// Prints one line: result=R seconds=S (from ORBEL_start to the end of the
// run, taken by ORBEL_wait).
#include <orbel/orbelc.h>
#include <orbel/orbelrt.h>
#include <orbel/orbelrt_ext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Host {
  std::vector<uint32_t> parameters;
  size_t next = 0;
  uint32_t result = 0;
  bool delivered = false;
};

void Ports(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  Host &host = *static_cast<Host *>(ORBEL_getuserdata(cpu));
  if (port == 0 && direction == ORBEL_PORT_OUT && r1 != nullptr) {
    host.result = *r1;
    host.delivered = true;
  }
  if (port == 4 && direction == ORBEL_PORT_IN)
    for (uint32_t *cell : {r1, r2, r3})
      if (cell != nullptr) *cell = host.next < host.parameters.size() ? host.parameters[host.next++] : 0;
}

int Usage(const char *self) {
  std::fprintf(stderr, "usage: %s plain|budget|breakpoint FILE [-O] [-p N]...\n", self);
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) return Usage(argv[0]);
  const std::string mode = argv[1];
  if (mode != "plain" && mode != "budget" && mode != "breakpoint") return Usage(argv[0]);
  Host host;
  bool optimize = false;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "-O") == 0) optimize = true;
    else if (std::strcmp(argv[i], "-p") == 0 && i + 1 < argc) host.parameters.push_back(std::strtoul(argv[++i], nullptr, 0));
    else return Usage(argv[0]);
  }

  int32_t size = 0;
  const uint8_t *image = nullptr;
  if (BCCompiler_LoadSourceFile(argv[2]) && (!optimize || BCCompiler_OptimizeCommands(1)))
    image = BCCompiler_CompileToMem(&size);
  if (image == nullptr) {
    std::fprintf(stderr, "%s: %s\n", argv[2], BCCompiler_GetLastError());
    return 2;
  }
  ORBEL_cpu *cpu = ORBEL_new();
  if (cpu == nullptr || !ORBEL_trysetcode(cpu, image, size)) return 2;
  ORBEL_setuserdata(cpu, &host);
  ORBEL_addioporthandler(cpu, 0, Ports);
  ORBEL_addioporthandler(cpu, 4, Ports);
  if (mode == "budget") ORBEL_setbudget(cpu, uint64_t{1} << 62);
  if (mode == "breakpoint") ORBEL_setbreakpoint(cpu, 0);

  const auto start = std::chrono::steady_clock::now();
  ORBEL_runinfo info{};
  do {  // a program that comes back to its start goes on
    ORBEL_start(cpu);
    ORBEL_wait(cpu, -1);
    ORBEL_getruninfo(cpu, &info);
  } while (info.reason == ORBEL_END_BREAKPOINT);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ORBEL_free(cpu);
  if (!host.delivered) {
    std::fprintf(stderr, "%s: no result on port 0\n", argv[2]);
    return 4;
  }
  std::printf("result=%u seconds=%.9f\n", host.result, seconds);
  return 0;
}
