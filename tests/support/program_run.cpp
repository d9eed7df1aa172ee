#include "program_run.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "console.h"
#include "console_ports.h"
#include "orbel/orbelrt.h"
#include "program_build.h"

namespace orbeltest {
namespace {

// An anonymous in-memory file: the console reads and writes it as it does
// standard input and output, and no write blocks however much is printed.
class MemoryFile {
 public:
  explicit MemoryFile(const std::string &contents) : fd_(memfd_create("orbel-test-console", MFD_CLOEXEC)) {
    for (size_t at = 0; fd_ >= 0 && at < contents.size();) {
      const ssize_t n = write(fd_, contents.data() + at, contents.size() - at);
      if (n <= 0) break;
      at += size_t(n);
    }
    Rewind();
  }
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  MemoryFile(const MemoryFile &) = delete;
  MemoryFile &operator=(const MemoryFile &) = delete;

  int fd() const { return fd_; }
  void Rewind() {
    if (fd_ >= 0) lseek(fd_, 0, SEEK_SET);
  }
  std::string ReadAll() {
    Rewind();
    std::string text;
    char buffer[4096];
    for (ssize_t n; fd_ >= 0 && (n = read(fd_, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    return text;
  }

 private:
  int fd_;
};

}  // namespace

RunResult RunImage(const uint8_t *image, size_t length, const std::string &input, double limitSeconds) {
  RunResult result;
  result.compiled = true;
  MemoryFile in(input), out("");
  ORBEL_cpu *cpu = ORBEL_new();
  if (!cpu) return result;
  {
    orbeltool::Console console(in.fd(), out.fd());
    orbeltool::BindConsole(cpu, &console);
    for (const orbeltool::ConsolePort &entry : orbeltool::kConsolePorts)
      ORBEL_addioporthandler(cpu, entry.port, orbeltool::ConsolePortHandler);
    ORBEL_setcode(cpu, image, int32_t(length));
    if (ORBEL_start(cpu) == 1) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
      while (ORBEL_isrunning(cpu) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      result.finished = !ORBEL_isrunning(cpu);
      if (!result.finished) ORBEL_pause(cpu);
    }
    ORBEL_free(cpu);
    orbeltool::BindConsole(cpu, nullptr);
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
