#include "run_program.h"

#include <fcntl.h>
#include <orbel/orbelrt.h>
#include <orbel/orbelrt_ext.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "compile_source.h"
#include "console.h"
#include "console_ports.h"
#include "debug_program.h"
#include "exit_status.h"
#include "file_io.h"
#include "run_end.h"
#include "source_text.h"
#include "runtime/image.h"

namespace orbeltool {
namespace {

// Set by the signal handler; the wait loop polls the pipe to wake at once.
volatile sig_atomic_t caughtSignal = 0;
int signalPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int signal) {
  caughtSignal = signal;
  if (signalPipe[1] >= 0) {
    int savedErrno = errno;
    char byte = 1;
    ssize_t ignored = write(signalPipe[1], &byte, 1);
    (void)ignored;
    errno = savedErrno;
  }
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

void InstallStopSignals() {
  if (signalPipe[0] < 0 && pipe(signalPipe) != 0) signalPipe[0] = signalPipe[1] = -1;
  struct sigaction action{};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a closed standard output ends printing, not the tool
}

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kStopSignals) sigaddset(&set, signal);
  return set;
}

// No image file the runtime accepts is longer: a stored stream of the
// largest size behind its header, with room for a compressed form.
constexpr size_t kLargestImageFile = size_t{orbelrt::kMaxStreamBytes} + (size_t{orbelrt::kMaxStreamBytes} >> 4) + 4096;

// The image to run and its line map, or an exit status with the message
// already printed.
struct ImageOrStatus {
  std::vector<uint8_t> image;
  std::vector<uint32_t> lineMap;  // empty for an image file
  int status = kExitOk;
  bool fromSource = false;
};

ImageOrStatus ObtainImage(const RunOptions &options) {
  std::string error;
  const std::string name = DisplayName(options.path);
  // The file is read once: the compiler gets these bytes, so a pipe works.
  // Reading stops when the bytes can be neither a source (a binary byte) nor
  // an image (beyond the largest one the runtime accepts), so /dev/zero ends.
  BinaryScan scan;
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(options.path, &error, [&](const std::vector<uint8_t> &read) {
    return read.size() > kLargestImageFile &&
           scan.Update(std::string_view(reinterpret_cast<const char *>(read.data()), read.size()));
  });
  if (!bytes) {
    std::fprintf(stderr, "orbel: %s\n", error.c_str());
    return {{}, {}, kExitFileError};
  }
  if (IsImagePath(options.path, *bytes)) {
    orbelrt::LoadedImage loaded = orbelrt::ReadImage(bytes->data(), bytes->size());
    if (loaded.status != orbelrt::ImageStatus::Ok) {
      std::fprintf(stderr, "orbel: %s: malformed image: %s\n", name.c_str(), loaded.message.c_str());
      return {{}, {}, kExitMalformedImage};
    }
    return {std::move(*bytes), {}, kExitOk};
  }
  LoadResult load = LoadProgramBytes(name, *bytes, options.compile);
  if (load.status != kExitOk) return {{}, {}, load.status};
  std::vector<uint8_t> image = CompileLoadedProgram(&error);
  if (image.empty()) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
    return {{}, {}, kExitCompileError};
  }
  // The compiler's output must pass the runtime's validator; anything else is
  // a fault in one of the libraries and must not run as an empty program.
  orbelrt::LoadedImage loaded = orbelrt::ReadImage(image.data(), image.size());
  if (loaded.status != orbelrt::ImageStatus::Ok) {
    std::fprintf(stderr, "orbel: %s: the compiled image fails validation: %s\n", name.c_str(),
                 loaded.message.c_str());
    return {{}, {}, kExitMalformedImage};
  }
  return {std::move(image), std::move(load.lineMap), kExitOk, true};
}

// The descriptor the program's console reads: --input FILE, else standard
// input, unless the program itself was read from there (-1: an empty input).
// Sets *status (and prints why) when the file cannot be opened.
int OpenConsoleInput(const RunOptions &options, int *status) {
  if (options.inputPath.empty() || options.inputPath == kStandardInput)
    return IsStandardInput(options.path) ? -1 : STDIN_FILENO;
  int fd = open(options.inputPath.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info{};
  if (fd >= 0 && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    fd = -1;
    errno = EISDIR;
  }
  if (fd < 0) {
    std::fprintf(stderr, "orbel: cannot read %s: %s\n", options.inputPath.c_str(), std::strerror(errno));
    *status = kExitFileError;
  }
  return fd;
}

// How the program's own run ended (the runtime's run info): status and message.
RunEndReport EndOfRun(ORBEL_cpu *cpu, const std::string &name, const std::vector<uint32_t> &lineMap) {
  ORBEL_runinfo info{};
  if (!ORBEL_getruninfo(cpu, &info)) info.reason = ORBEL_END_PROGRAM;
  return ReportRunEnd(info, name, lineMap);
}

enum class RunEnd { Finished, TimedOut, Signalled, OutputClosed };

// Waits until the run ends, the time limit passes, a stop signal arrives or
// standard output goes away.
// Polls the instance with a short interval that grows to a few milliseconds,
// so short programs end without delay and long ones cost no CPU.
RunEnd WaitForRun(ORBEL_cpu *cpu, const Console &console, double timeoutSeconds) {
  using Clock = std::chrono::steady_clock;
  const bool limited = timeoutSeconds > 0;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                         limited ? std::min(timeoutSeconds, 1e7) : 0.0));
  auto interval = std::chrono::microseconds(50);
  for (;;) {
    if (caughtSignal != 0) return RunEnd::Signalled;
    if (!ORBEL_isrunning(cpu)) return RunEnd::Finished;
    if (console.OutputBroken()) return RunEnd::OutputClosed;
    auto wait = interval;
    if (limited) {
      auto now = Clock::now();
      if (now >= deadline) return RunEnd::TimedOut;
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::microseconds>(deadline - now) +
                                std::chrono::microseconds(1));
    }
    timespec pause{static_cast<time_t>(wait.count() / 1000000), static_cast<long>(wait.count() % 1000000) * 1000};
    pollfd signalFd{signalPipe[0], POLLIN, 0};
    ppoll(&signalFd, signalPipe[0] >= 0 ? 1 : 0, &pause, nullptr);
    interval = std::min(interval * 2, std::chrono::microseconds(5000));
  }
}

}  // namespace

bool IsImagePath(const std::string &path, const std::vector<uint8_t> &bytes) {
  const std::string extension = Extension(path);
  if (extension == ".obx") return true;
  if (extension == ".orb") return false;
  return orbelrt::ReadImage(bytes.data(), bytes.size()).status == orbelrt::ImageStatus::Ok;
}

int RunProgram(const RunOptions &options) {
  if (!(options.timeoutSeconds >= 0) || !std::isfinite(options.timeoutSeconds)) {
    std::fprintf(stderr, "orbel: --timeout must be a non-negative number of seconds (see 'orbel run --help')\n");
    return kExitUsage;
  }
  if (options.inputPath == kStandardInput && IsStandardInput(options.path)) {
    std::fprintf(stderr, "orbel: the program and its input cannot both come from standard input (see 'orbel run --help')\n");
    return kExitUsage;
  }
  const std::string name = DisplayName(options.path);
  ImageOrStatus program = ObtainImage(options);
  if (program.status != kExitOk) return program.status;
  int inputStatus = kExitOk;
  const int inputFd = OpenConsoleInput(options, &inputStatus);
  if (inputStatus != kExitOk) return inputStatus;

  InstallStopSignals();
  // The worker thread starts with the stop signals blocked, so they reach
  // this thread, which waits for them.
  sigset_t stopSignals = StopSignalSet(), previous;
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
  ORBEL_cpu *cpu = ORBEL_new();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (cpu == nullptr) {
    std::fprintf(stderr, "orbel: the runtime could not create a VirtualCpu\n");
    if (inputFd > STDIN_FILENO) close(inputFd);
    return kExitRuntimeError;
  }

  if (!options.engine.empty() && ORBEL_setengine(cpu, options.engine.c_str()) == 0) {
    std::fprintf(stderr, "orbel: the runtime has no engine '%s' (its default is %s)\n", options.engine.c_str(),
                 ORBEL_getengine(cpu));
    ORBEL_free(cpu);
    if (inputFd > STDIN_FILENO) close(inputFd);
    return kExitUsage;
  }
  Console console(inputFd, STDOUT_FILENO);
  BindConsole(cpu, &console);
  for (const ConsolePort &entry : kConsolePorts) ORBEL_addioporthandler(cpu, entry.port, ConsolePortHandler);
  // Checked above already; the refusing load makes sure that an image the
  // runtime does not take can never run as the empty program.
  if (ORBEL_trysetcode(cpu, program.image.data(), static_cast<int32_t>(program.image.size())) == 0) {
    std::fprintf(stderr, "orbel: %s: malformed image: the runtime refused it\n", name.c_str());
    ORBEL_free(cpu);
    BindConsole(cpu, nullptr);
    if (inputFd > STDIN_FILENO) close(inputFd);
    return kExitMalformedImage;
  }

  // An image's line map file gives the source lines of the messages; a
  // trace wants them for a source too. --trace and --stats watch (the first
  // part of) the run on this thread.
  std::string reportName = name;
  DebugInfo lines;
  if (!program.fromSource || options.observe.trace != 0)
    lines = DebugInfoForRun(options.path, name, program.image, program.fromSource);
  if (!program.fromSource && lines.HasLines()) {
    program.lineMap = LinePairs(lines);
    if (!lines.sourcePath.empty()) reportName = lines.sourcePath;
  }
  const auto watchStart = std::chrono::steady_clock::now();
  RunStats stats;
  const bool endedInWatch = ObserveRun(
      options.observe, cpu, program.image, lines,
      [&] {
        return caughtSignal == 0 && !console.OutputBroken() &&
               !(options.timeoutSeconds > 0 &&
                 std::chrono::steady_clock::now() - watchStart >= std::chrono::duration<double>(options.timeoutSeconds));
      },
      &stats);
  double timeLeft = options.timeoutSeconds;
  if (timeLeft > 0)
    timeLeft = std::max(1e-9, timeLeft - std::chrono::duration<double>(std::chrono::steady_clock::now() - watchStart).count());
  RunEnd end = RunEnd::Finished;
  if (!endedInWatch) {
    ORBEL_start(cpu);
    end = WaitForRun(cpu, console, timeLeft);
  }
  if (end != RunEnd::Finished) {
    console.Cancel();  // a read waiting for input returns, so the pause can complete
    ORBEL_pause(cpu);
  }
  RunEndReport report = EndOfRun(cpu, reportName, program.lineMap);
  ORBEL_free(cpu);
  BindConsole(cpu, nullptr);
  console.Flush();
  if (inputFd > STDIN_FILENO) close(inputFd);
  if (options.observe.stats) std::fputs(FormatRunStats(stats).c_str(), stderr);

  switch (end) {
    case RunEnd::Finished:
      if (!report.message.empty()) std::fprintf(stderr, "%s\n", report.message.c_str());
      return report.status;
    case RunEnd::TimedOut:
      std::fprintf(stderr, "orbel: %s: time-out after %g seconds, program stopped\n", name.c_str(),
                   options.timeoutSeconds);
      return kExitTimeout;
    case RunEnd::OutputClosed:
      // Every status of the tool's own comes with a message, so that a
      // program's `exit 141` can be told from this.
      std::fprintf(stderr, "orbel: %s: standard output closed, program stopped\n", name.c_str());
      return kExitOutputClosed;
    case RunEnd::Signalled:
      std::fprintf(stderr, "orbel: %s: interrupted, program stopped\n", name.c_str());
      return 128 + caughtSignal;
  }
  return kExitOk;
}

}  // namespace orbeltool
