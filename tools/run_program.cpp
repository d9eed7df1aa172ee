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
#include <memory>
#include <optional>
#include <utility>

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

ImageOrStatus ObtainImage(const RunCommandOptions &options) {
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
  std::vector<uint8_t> image = CompileLoadedProgram(&error, ImagePacking::Raw);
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

// The console input of a run: a file it opened (closed when the run is
// done), or standard input or an empty input (-1), which it only borrows.
class ConsoleInput {
 public:
  static ConsoleInput Borrowed(int descriptor) { return ConsoleInput(descriptor, false); }
  static ConsoleInput Owned(int descriptor) { return ConsoleInput(descriptor, true); }
  ConsoleInput(ConsoleInput &&other) noexcept
      : descriptor_(std::exchange(other.descriptor_, -1)), owned_(std::exchange(other.owned_, false)) {}
  ConsoleInput(const ConsoleInput &) = delete;
  ConsoleInput &operator=(const ConsoleInput &) = delete;
  ConsoleInput &operator=(ConsoleInput &&) = delete;
  ~ConsoleInput() {
    if (owned_ && descriptor_ >= 0) close(descriptor_);
  }
  int Descriptor() const { return descriptor_; }

 private:
  ConsoleInput(int descriptor, bool owned) : descriptor_(descriptor), owned_(owned) {}
  int descriptor_;
  bool owned_;
};

// What the program's console reads: --input FILE, else standard input,
// unless the program itself was read from there (then an empty input).
// Nothing, with the reason printed, when the file cannot be read.
std::optional<ConsoleInput> OpenConsoleInput(const RunCommandOptions &options) {
  if (options.inputPath.empty() || options.inputPath == kStandardInput)
    return ConsoleInput::Borrowed(IsStandardInput(options.path) ? -1 : STDIN_FILENO);
  ConsoleInput file = ConsoleInput::Owned(open(options.inputPath.c_str(), O_RDONLY | O_CLOEXEC));
  int failure = file.Descriptor() < 0 ? errno : 0;
  struct stat info{};
  if (failure == 0 && fstat(file.Descriptor(), &info) == 0 && S_ISDIR(info.st_mode)) failure = EISDIR;
  if (failure != 0) {
    std::fprintf(stderr, "orbel: cannot read %s: %s\n", options.inputPath.c_str(), std::strerror(failure));
    return std::nullopt;
  }
  return file;
}

// The instance of a run, freed when the run is done (no handler can reach
// its console after that, so there is nothing to untie).
struct FreeCpu {
  void operator()(ORBEL_cpu *cpu) const { ORBEL_free(cpu); }
};
using CpuHandle = std::unique_ptr<ORBEL_cpu, FreeCpu>;

// A new instance whose worker thread starts with the stop signals blocked,
// so that they reach this thread, which waits for them. Null, with the
// message printed, when the runtime cannot create one.
CpuHandle NewCpu() {
  InstallStopSignals();
  sigset_t stopSignals = StopSignalSet(), previous;
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
  CpuHandle cpu(ORBEL_new());
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!cpu) std::fprintf(stderr, "orbel: the runtime could not create a VirtualCpu\n");
  return cpu;
}

// --engine: false, with the message printed, when the runtime has no such
// engine. "": the runtime's default.
bool SelectEngine(ORBEL_cpu *cpu, const std::string &engine) {
  if (engine.empty() || ORBEL_setengine(cpu, engine.c_str()) != 0) return true;
  // The instance is freed unused: trying each engine on it costs nothing.
  const std::string defaultEngine = ORBEL_getengine(cpu);
  std::string available;
  for (const char *name : kEngineNames)
    if (ORBEL_setengine(cpu, name) != 0) available += std::string(available.empty() ? "" : ", ") + name;
  std::fprintf(stderr, "orbel: the runtime has no engine '%s'; its engines are %s (default %s)\n", engine.c_str(),
               available.c_str(), defaultEngine.c_str());
  return false;
}

// Ties the instance to the console and its ports, sets the memory limit,
// then loads the image; the status, with the message printed, when the
// runtime refuses the image. It was validated already, so a refusal under
// a memory limit is the limit's (the register file does not fit); the
// refusing load makes sure that an image the runtime does not take can
// never run as the empty program.
int PrepareCpu(ORBEL_cpu *cpu, Console &console, const std::vector<uint8_t> &image, const std::string &name,
               uint64_t memoryLimit) {
  BindConsole(cpu, &console);
  AddConsolePorts(cpu);
  ORBEL_setmemorylimit(cpu, memoryLimit);
  char reason[256] = "";
  if (ORBEL_trysetcodereason(cpu, image.data(), static_cast<int32_t>(image.size()), reason, sizeof reason) != 0)
    return kExitOk;
  if (memoryLimit != 0) {
    std::fprintf(stderr, "orbel: %s: not loaded: %s\n", name.c_str(), reason);
    return kExitMemoryLimit;
  }
  std::fprintf(stderr, "orbel: %s: malformed image: the runtime refused it\n", name.c_str());
  return kExitMalformedImage;
}

// The source lines a run's messages and its trace name: an image's line map
// file gives them for an image (and the name of its source); a trace wants
// them for a source too.
struct RunLines {
  std::string reportName;         // the name in the messages about the end of the run
  std::vector<uint32_t> lineMap;  // (address, line) pairs for those messages
  DebugInfo debugInfo;            // for --trace and --stats
};

RunLines LinesOfRun(const RunCommandOptions &options, const std::string &name, const ImageOrStatus &program) {
  RunLines lines{name, program.lineMap, {}};
  if (!program.fromSource || options.observe.trace != 0 || options.profile.enabled || options.perfMap.enabled)
    lines.debugInfo = DebugInfoForRun(options.path, name, program.image, program.fromSource);
  if (!program.fromSource && lines.debugInfo.HasLines()) {
    lines.lineMap = LinePairs(lines.debugInfo);
    if (!lines.debugInfo.sourcePath.empty()) lines.reportName = lines.debugInfo.sourcePath;
  }
  return lines;
}

// resume: the snapshot restored into the loaded instance; the status, with
// the message printed, when it cannot be read or is refused.
int RestoreFrom(ORBEL_cpu *cpu, const std::string &path) {
  std::string error;
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path, &error);
  if (!bytes) {
    std::fprintf(stderr, "orbel: %s\n", error.c_str());
    return kExitFileError;
  }
  char reason[256] = "";
  if (ORBEL_restore(cpu, bytes->data(), bytes->size(), reason, sizeof reason) != 0) return kExitOk;
  std::fprintf(stderr, "orbel: %s: snapshot not restored: %s\n", DisplayName(path).c_str(), reason);
  return kExitSnapshotRefused;
}

// --snapshot-at: the stopped run's snapshot written to the file; the
// report of the stop, or of the file error.
RunEndReport WriteSnapshotOfStop(ORBEL_cpu *cpu, const RunCommandOptions &options, const RunLines &lines) {
  ORBEL_runinfo info{};
  ORBEL_getruninfo(cpu, &info);
  const int64_t size = ORBEL_snapshot(cpu, nullptr, 0);
  std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
  std::string error = "the runtime gave no snapshot";
  if (size <= 0 || ORBEL_snapshot(cpu, bytes.data(), bytes.size()) != size ||
      !WriteWholeFile(options.snapshotPath, bytes.data(), bytes.size(), &error))
    return {kExitFileError, std::string("orbel: ").append(error)};
  return {kExitSnapshotWritten, PlaceOf(info.pc, lines.reportName, lines.lineMap) + ": stopped: snapshot after " +
                                    std::to_string(info.executed) + " instructions at address " +
                                    std::to_string(info.pc) + ", written to " + options.snapshotPath};
}

// How the program's own run ended (the runtime's run info): status and message.
RunEndReport EndOfRun(ORBEL_cpu *cpu, const std::string &name, const std::vector<uint32_t> &lineMap) {
  ORBEL_runinfo info{};
  if (!ORBEL_getruninfo(cpu, &info)) info.reason = ORBEL_END_PROGRAM;
  return ReportRunEnd(info, name, lineMap);
}

// How the wait for a run ended.
enum class RunOutcome { Finished, TimedOut, Signalled, OutputClosed };

// Waits until the run ends, the time limit passes, a stop signal arrives or
// standard output goes away.
// Polls the instance with a short interval that grows to a few milliseconds,
// so short programs end without delay and long ones cost no CPU.
RunOutcome WaitForRun(ORBEL_cpu *cpu, const Console &console, double timeoutSeconds) {
  using Clock = std::chrono::steady_clock;
  const bool limited = timeoutSeconds > 0;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                         limited ? std::min(timeoutSeconds, 1e7) : 0.0));
  auto interval = std::chrono::microseconds(50);
  for (;;) {
    if (caughtSignal != 0) return RunOutcome::Signalled;
    if (!ORBEL_isrunning(cpu)) return RunOutcome::Finished;
    if (console.OutputBroken()) return RunOutcome::OutputClosed;
    auto wait = interval;
    if (limited) {
      auto now = Clock::now();
      if (now >= deadline) return RunOutcome::TimedOut;
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::microseconds>(deadline - now) +
                                std::chrono::microseconds(1));
    }
    timespec pause{static_cast<time_t>(wait.count() / 1000000), static_cast<long>(wait.count() % 1000000) * 1000};
    pollfd signalFd{signalPipe[0], POLLIN, 0};
    ppoll(&signalFd, signalPipe[0] >= 0 ? 1 : 0, &pause, nullptr);
    interval = std::min(interval * 2, std::chrono::microseconds(5000));
  }
}

// The usage errors of run's options: their status, with the message printed.
std::optional<int> RefuseOptions(const RunCommandOptions &options) {
  if (!(options.timeoutSeconds >= 0) || !std::isfinite(options.timeoutSeconds)) {
    std::fprintf(stderr, "orbel: --timeout must be a non-negative number of seconds (see 'orbel run --help')\n");
    return kExitUsage;
  }
  if (options.snapshotAt != 0 && (options.observe.trace != 0 || options.observe.stats)) {
    std::fprintf(stderr, "orbel: --snapshot-at cannot be combined with --trace or --stats (see 'orbel run --help')\n");
    return kExitUsage;
  }
  if (options.inputPath == kStandardInput && IsStandardInput(options.path)) {
    std::fprintf(stderr, "orbel: the program and its input cannot both come from standard input (see 'orbel run --help')\n");
    return kExitUsage;
  }
  return std::nullopt;
}

// Runs the loaded instance to its end, the time limit, a stop signal or the
// loss of standard output. --trace and --stats watch (the first part of) the
// run on this thread; the rest runs on the worker. A run that did not end by
// itself is paused. The first ret on an empty call stack stops the run (the
// instance asks for that stop): unless --strict, it is warned of and the run
// goes on at address 0 as it would have without the stop, which is off for
// the rest of the run. Where the run goes on after that stop, `repeatedRet`
// is the ret's address: a profile counted it at the stop and again as it ran.
RunOutcome ExecuteRun(ORBEL_cpu *cpu, Console &console, const RunCommandOptions &options,
                      const std::vector<uint8_t> &image, const RunLines &lines, RunStats *stats,
                      std::optional<uint32_t> *repeatedRet) {
  const auto goOnAfterEmptyRet = [&](uint32_t pc) {
    if (options.strict) return false;
    std::fprintf(stderr, "%s: warning: ret with an empty call stack continues at address 0\n",
                 PlaceOf(pc, lines.reportName, lines.lineMap).c_str());
    ORBEL_setemptyretstop(cpu, 0);
    *repeatedRet = pc;
    return true;
  };
  const auto watchStart = std::chrono::steady_clock::now();
  const auto timeLeft = [&] {
    if (options.timeoutSeconds <= 0) return options.timeoutSeconds;
    return std::max(1e-9, options.timeoutSeconds -
                              std::chrono::duration<double>(std::chrono::steady_clock::now() - watchStart).count());
  };
  const bool endedInWatch = ObserveRun(
      options.observe, cpu, image, lines.debugInfo,
      [&] {
        return caughtSignal == 0 && !console.OutputBroken() &&
               !(options.timeoutSeconds > 0 &&
                 std::chrono::steady_clock::now() - watchStart >= std::chrono::duration<double>(options.timeoutSeconds));
      },
      goOnAfterEmptyRet, stats);
  RunOutcome outcome = RunOutcome::Finished;
  if (!endedInWatch) {
    ORBEL_start(cpu);
    outcome = WaitForRun(cpu, console, timeLeft());
  }
  // A stop after the watch: the rest runs on the worker, unwatched.
  ORBEL_runinfo info{};
  if (outcome == RunOutcome::Finished && ORBEL_getruninfo(cpu, &info) &&
      info.reason == ORBEL_END_EMPTY_RET && goOnAfterEmptyRet(info.pc)) {
    ORBEL_start(cpu);
    outcome = WaitForRun(cpu, console, timeLeft());
  }
  if (outcome != RunOutcome::Finished) {
    console.Cancel();  // a read waiting for input returns, so the pause can complete
    ORBEL_pause(cpu);
  }
  return outcome;
}

// The tool's status for the outcome, with its message printed.
int StatusOfOutcome(RunOutcome outcome, const RunEndReport &report, const std::string &name, double timeoutSeconds) {
  switch (outcome) {
    case RunOutcome::Finished:
      if (!report.message.empty()) std::fprintf(stderr, "%s\n", report.message.c_str());
      return report.status;
    case RunOutcome::TimedOut:
      std::fprintf(stderr, "orbel: %s: time-out after %g seconds, program stopped\n", name.c_str(), timeoutSeconds);
      return kExitTimeout;
    case RunOutcome::OutputClosed:
      // Every status of the tool's own comes with a message, so that a
      // program's `exit 141` can be told from this.
      std::fprintf(stderr, "orbel: %s: standard output closed, program stopped\n", name.c_str());
      return kExitOutputClosed;
    case RunOutcome::Signalled:
      std::fprintf(stderr, "orbel: %s: interrupted, program stopped\n", name.c_str());
      return 128 + caughtSignal;
  }
  return kExitOk;
}

}  // namespace

std::optional<uint64_t> ParseByteSize(const std::string &text) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > 20) return std::nullopt;
  const std::string suffix = text.substr(digits);
  unsigned shift = 0;
  if (suffix == "k" || suffix == "K") shift = 10;
  else if (suffix == "m" || suffix == "M") shift = 20;
  else if (suffix == "g" || suffix == "G") shift = 30;
  else if (!suffix.empty()) return std::nullopt;
  uint64_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value > (UINT64_MAX >> shift)) return std::nullopt;
  return value << shift;
}

bool IsImagePath(const std::string &path, const std::vector<uint8_t> &bytes) {
  const std::string extension = Extension(path);
  if (extension == ".obx") return true;
  if (extension == ".orb") return false;
  const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  return FirstBinaryByte(text).has_value() ||
         orbelrt::ReadImage(bytes.data(), bytes.size()).status == orbelrt::ImageStatus::Ok;
}

int RunProgram(const RunCommandOptions &options) {
  if (std::optional<int> refused = RefuseOptions(options)) return *refused;
  const std::string name = DisplayName(options.path);
  ImageOrStatus program = ObtainImage(options);
  if (program.status != kExitOk) return program.status;
  std::optional<ConsoleInput> input = OpenConsoleInput(options);
  if (!input) return kExitFileError;
  // Declared before the instance, so it outlives the instance's worker.
  Console console(input->Descriptor(), STDOUT_FILENO);
  CpuHandle cpu = NewCpu();
  if (!cpu) return kExitRuntimeError;
  if (!SelectEngine(cpu.get(), options.engine)) return kExitUsage;
  if (int status = PrepareCpu(cpu.get(), console, program.image, name, options.memoryLimit); status != kExitOk)
    return status;
  if (!options.resumePath.empty())
    if (int status = RestoreFrom(cpu.get(), options.resumePath); status != kExitOk) return status;
  // A snapshot keeps the budget it was taken with; the run's own replaces it.
  ORBEL_setbudget(cpu.get(), options.snapshotAt);
  if (options.profile.enabled && !StartProfile(cpu.get())) return kExitRuntimeError;
  const RunLines lines = LinesOfRun(options, name, program);
  RunStats stats;
  std::optional<uint32_t> repeatedRet;
  // Stopped at the first ret on an empty call stack: ExecuteRun warns and
  // goes on, unless --strict.
  ORBEL_setemptyretstop(cpu.get(), 1);
  const RunOutcome outcome = ExecuteRun(cpu.get(), console, options, program.image, lines, &stats, &repeatedRet);
  RunEndReport report = EndOfRun(cpu.get(), lines.reportName, lines.lineMap);
  ORBEL_runinfo info{};
  if (outcome == RunOutcome::Finished && options.snapshotAt != 0 && ORBEL_getruninfo(cpu.get(), &info) &&
      info.reason == ORBEL_END_BUDGET)
    report = WriteSnapshotOfStop(cpu.get(), options, lines);
  const bool profileWritten =
      !options.profile.enabled || WriteProfile(cpu.get(), lines.debugInfo, name, options.profile, repeatedRet);
  const bool perfMapWritten =
      !options.perfMap.enabled || WritePerfMap(cpu.get(), lines.debugInfo, name, options.perfMap);
  cpu.reset();
  console.Flush();
  if (!profileWritten || !perfMapWritten) return kExitFileError;
  if (options.observe.stats) std::fputs(FormatRunStats(stats).c_str(), stderr);
  return StatusOfOutcome(outcome, report, name, options.timeoutSeconds);
}

}  // namespace orbeltool
