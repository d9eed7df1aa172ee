#include "run_program.h"

#include <orbel/orbelrt.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

#include "compile_source.h"
#include "console.h"
#include "console_ports.h"
#include "exit_status.h"
#include "file_io.h"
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

// The image to run, or an exit status with the message already printed.
struct ImageOrStatus {
  std::vector<uint8_t> image;
  int status = kExitOk;
  bool fromSource = false;
};

ImageOrStatus ObtainImage(const RunOptions &options) {
  std::string error;
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(options.path, &error);
  if (!bytes) {
    std::fprintf(stderr, "orbel: %s\n", error.c_str());
    return {{}, kExitFileError};
  }
  if (IsImagePath(options.path, *bytes)) {
    orbelrt::LoadedImage loaded = orbelrt::ReadImage(bytes->data(), bytes->size());
    if (loaded.status != orbelrt::ImageStatus::Ok) {
      std::fprintf(stderr, "orbel: %s: malformed image: %s\n", options.path.c_str(), loaded.message.c_str());
      return {{}, kExitMalformedImage};
    }
    return {std::move(*bytes), kExitOk};
  }
  LoadResult load = LoadProgram(options.path, options.optimize);
  if (load.status != kExitOk) {
    std::fputs(load.error.c_str(), stderr);
    return {{}, load.status};
  }
  std::vector<uint8_t> image = CompileLoadedProgram(&error);
  if (image.empty()) {
    std::fprintf(stderr, "%s: %s\n", options.path.c_str(), error.c_str());
    return {{}, kExitCompileError};
  }
  // The compiler's output must pass the runtime's validator; anything else is
  // a fault in one of the libraries and must not run as an empty program.
  orbelrt::LoadedImage loaded = orbelrt::ReadImage(image.data(), image.size());
  if (loaded.status != orbelrt::ImageStatus::Ok) {
    std::fprintf(stderr, "orbel: %s: the compiled image fails validation: %s\n", options.path.c_str(),
                 loaded.message.c_str());
    return {{}, kExitMalformedImage};
  }
  return {std::move(image), kExitOk, true};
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
    std::fprintf(stderr, "orbel: --timeout must be a non-negative number of seconds\n");
    return kExitUsage;
  }
  ImageOrStatus program = ObtainImage(options);
  if (program.status != kExitOk) return program.status;

  InstallStopSignals();
  // The worker thread starts with the stop signals blocked, so they reach
  // this thread, which waits for them.
  sigset_t stopSignals = StopSignalSet(), previous;
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
  ORBEL_cpu *cpu = ORBEL_new();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (cpu == nullptr) {
    std::fprintf(stderr, "orbel: the runtime could not create a VirtualCpu\n");
    return kExitRuntimeError;
  }

  Console console(STDIN_FILENO, STDOUT_FILENO);
  BindConsole(cpu, &console);
  for (const ConsolePort &entry : kConsolePorts) ORBEL_addioporthandler(cpu, entry.port, ConsolePortHandler);
  ORBEL_setcode(cpu, program.image.data(), static_cast<int32_t>(program.image.size()));

  // --trace and --stats watch (the first part of) the run on this thread.
  const auto watchStart = std::chrono::steady_clock::now();
  RunStats stats;
  const bool endedInWatch = ObserveRun(
      options.observe, cpu, options.path, program.image, program.fromSource,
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
  ORBEL_free(cpu);
  BindConsole(cpu, nullptr);
  console.Flush();
  if (options.observe.stats) std::fputs(FormatRunStats(stats).c_str(), stderr);

  switch (end) {
    case RunEnd::Finished:
      return kExitOk;
    case RunEnd::TimedOut:
      std::fprintf(stderr, "orbel: %s: time-out after %g seconds, program stopped\n", options.path.c_str(),
                   options.timeoutSeconds);
      return kExitTimeout;
    case RunEnd::OutputClosed:
      return kExitOutputClosed;  // silently, as a tool ended by a broken pipe
    case RunEnd::Signalled:
      std::fprintf(stderr, "orbel: %s: interrupted, program stopped\n", options.path.c_str());
      return 128 + caughtSignal;
  }
  return kExitOk;
}

}  // namespace orbeltool
