/*
 * Runs an image on a fresh ORBEL_cpu whose console reads one memory file and writes another,
 * polling until the program ends or the deadline passes. CompileAndRun goes through the vector
 * form to the pointer form, or returns early with just the compiler's error.
 */
#include "program_run.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "console.h"
#include "console_ports.h"
#include "memory_file.h"
#include "orbel/orbelrt.h"
#include "program_build.h"

namespace orbeltest {

RunResult RunImage(const uint8_t *image, size_t length, const std::string &input, double limitSeconds) {
  RunResult result;
  result.compiled = true;
  MemoryFile in(input), out("");
  ORBEL_cpu *cpu = ORBEL_new();
  if (!cpu) return result;
  {
    orbeltool::Console console(in.fd(), out.fd());
    orbeltool::BindConsole(cpu, &console);
    orbeltool::AddConsolePorts(cpu);
    ORBEL_setcode(cpu, image, int32_t(length));
    // Any other return skips the wait: compiled stays true and finished false.
    if (ORBEL_start(cpu) == 1) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
      while (ORBEL_isrunning(cpu) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      result.finished = !ORBEL_isrunning(cpu);
      if (!result.finished) ORBEL_pause(cpu);
    }
    ORBEL_free(cpu);
    // Console holds output back until a flush, so this has to come before ReadAll or the end of
    // the output would be missing.
    console.Flush();
  }
  result.output = out.ReadAll();
  return result;
}

RunResult RunImage(const std::vector<uint8_t> &image, const std::string &input, double limitSeconds) {
  return RunImage(image.data(), image.size(), input, limitSeconds);
}

RunResult CompileAndRun(const std::string &source, const std::string &input, bool optimize) {
  const CompiledProgram program = Compile(source, optimize);
  if (!program.ok) {
    RunResult failed;
    failed.error = program.error;
    return failed;
  }
  return RunImage(program.image, input);
}

}  // namespace orbeltest
