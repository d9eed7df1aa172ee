// A storm: a thousand instances on mixed engines, driven by 16 host threads
// with random setcode, trysetcode, start, pause, resume, reset, budgets,
// single steps, engine changes, waits and frees (an instance freed in any
// state, and a new one made in its place); each thread drives its own share
// of the instances and pauses any other thread's at random as well. At every stop the output so far
// must be a prefix of the program's own, and every run that reaches its
// `exit` must have written exactly that output and exit value.
//
// Each host thread draws from its own seed (the base seed plus the thread's
// number), printed with every failure; ORBEL_STORM_SEED sets the base.
// ORBEL_STORM_SECONDS sets the length; by default a short storm, longer on
// machines with more cores (several minutes make the full one).
#include <gtest/gtest.h>
#include <orbel/orbelc_ext.h>
#include <orbel/orbelrt.h>
#include <orbel/orbelrt_ext.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kInstances = 1000;
constexpr int kHostThreads = 16;
constexpr size_t kKeptValues = 64;  // the output values kept of each run
constexpr int kOpHistory = 16;      // the operations a failure report shows

// The programs: each writes to port 0 and ends with `exit`, except the
// endless one, whose i-th value is i.
struct Source {
  const char *name;
  const char *text;
  bool endless;
};
constexpr Source kSources[] = {
    {"hot loop",
     "var {[i], [s]}\nsiop 0\nagain:\n    add u[s] u[s] u[i]\n    inc u[i]\n    cmp 20000\n"
     "    jl u[i] l[again]\nout u[s]\nexit 0\n",
     false},
    {"arrays and calls",
     "var {[h], [n], [s], [v]}\nsiop 0\nagain:\n    anew u[h] 50\n    aset u[h] u[n] 3\n"
     "    aget u[h] u[v] 3\n    add u[s] u[s] u[v]\n    out u[s]\n    push u[s]\n    inc u[n]\n"
     "    cmp 40\n    jl u[n] l[again]\n    call l[down]\n    out u[n]\n    exit 0\ndown:\n"
     "    dec u[n]\n    cmp 0\n    jne u[n] l[deeper]\n    ret 0\ndeeper:\n    call l[down]\n    ret 0\n",
     false},
    {"deep stacks",
     "var {[n], [s], [v]}\nsiop 0\nfill:\n    push u[n]\n    inc u[n]\n    cmp 1500\n"
     "    jl u[n] l[fill]\n    call l[down]\n    set u[n] 1500\ndrain:\n    pop u[v]\n"
     "    add u[s] u[s] u[v]\n    dec u[n]\n    cmp 0\n    jne u[n] l[drain]\n    out u[s]\n"
     "    exit 0\ndown:\n    dec u[n]\n    cmp 0\n    jne u[n] l[deeper]\n    ret 0\ndeeper:\n"
     "    call l[down]\n    ret 0\n",
     false},
    {"counting",
     "var {[i]}\nsiop 0\nagain:\n    inc u[i]\n    out u[i]\n    cmp 40\n    jl u[i] l[again]\n    exit 7\n",
     false},
    {"floats",
     "var {[x], [i], [b]}\nsiop 0\nset f[x] 1.5\nagain:\n    mul f[x] f[x] 1.25\n    inc u[i]\n"
     "    cmp 30\n    jl u[i] l[again]\nfti u[b] u[x]\nout u[b]\nexit 3\n",
     false},
    {"endless", "var {[i]}\nsiop 0\nagain:\n    out u[i]\n    inc u[i]\n    jmp l[again]\n", true},
};

struct Program {
  std::string name;
  std::vector<uint8_t> image;
  std::vector<uint8_t> cut;  // the image short of its last byte: refused by trysetcode
  bool endless = false;
  std::vector<uint32_t> output;  // the whole output of a finite program
  uint32_t exitValue = 0;
};

// What one instance's port handler saw since its program was loaded or reset.
struct Output {
  std::array<uint32_t, kKeptValues> values{};
  uint64_t count = 0;
  void Clear() { count = 0; }
};

void Record(ORBEL_cpu *cpu, int32_t, int32_t direction, uint32_t *r1, uint32_t *, uint32_t *) {
  if (direction != ORBEL_PORT_OUT) return;
  auto *output = static_cast<Output *>(ORBEL_getuserdata(cpu));
  if (output->count < kKeptValues) output->values[output->count] = *r1;
  // Only the endless program writes more: a slow device, so that the runs
  // left going leave the host threads some of the machine.
  if (++output->count > kKeptValues) std::this_thread::sleep_for(std::chrono::microseconds(20));
}

std::vector<uint8_t> Compile(const char *source, bool optimize) {
  BCCompilerContext *context = BCCompiler_NewContext();
  std::vector<uint8_t> image;
  if (BCCompilerCtx_LoadSource(context, source) == 1 &&
      (!optimize || BCCompilerCtx_OptimizeCommands(context, 1) == 1)) {
    int32_t size = 0;
    const uint8_t *bytes = BCCompilerCtx_CompileToMem(context, &size);
    if (bytes != nullptr) image.assign(bytes, bytes + size);
  }
  BCCompiler_FreeContext(context);
  return image;
}

// Every source plain and optimized; a finite program's output and exit
// value are those of one undisturbed run on the reference engine.
std::vector<Program> MakePrograms() {
  std::vector<Program> programs;
  for (const Source &source : kSources)
    for (bool optimize : {false, true}) {
      Program program;
      program.name = std::string(source.name) + (optimize ? " -O" : "");
      program.image = Compile(source.text, optimize);
      EXPECT_FALSE(program.image.empty()) << program.name;
      if (program.image.empty()) continue;
      program.cut.assign(program.image.begin(), program.image.end() - 1);
      program.endless = source.endless;
      if (!program.endless) {
        Output output;
        ORBEL_cpu *cpu = ORBEL_new();
        ORBEL_setuserdata(cpu, &output);
        ORBEL_addioporthandler(cpu, 0, Record);
        EXPECT_EQ(ORBEL_setengine(cpu, "reference"), 1);
        ORBEL_setcode(cpu, program.image.data(), int32_t(program.image.size()));
        EXPECT_EQ(ORBEL_start(cpu), 1);
        EXPECT_EQ(ORBEL_wait(cpu, 60000), 1);
        ORBEL_runinfo info{};
        ORBEL_getruninfo(cpu, &info);
        EXPECT_EQ(info.reason, ORBEL_END_EXIT) << program.name;
        EXPECT_LE(output.count, kKeptValues) << program.name;
        program.output.assign(output.values.begin(), output.values.begin() + std::min<uint64_t>(output.count, kKeptValues));
        program.exitValue = info.exitValue;
        ORBEL_free(cpu);
      }
      programs.push_back(std::move(program));
    }
  return programs;
}

enum class Op : uint8_t {
  SetCode, TrySetCode, TryCut, Start, Pause, PauseAnother, Resume, Reset, Budget, Step, SetEngine, Wait, Free, Count
};
constexpr const char *kOpNames[] = {"setcode", "trysetcode", "trysetcode(cut)", "start", "pause", "pause(another's)",
                                    "resume", "reset", "budget", "step", "setengine", "wait", "free"};
// How often each is drawn, in the order above: mostly the calls that make
// progress, with enough of the disruptive ones to meet runs at every point.
constexpr int kOpWeights[] = {6, 2, 2, 20, 12, 6, 12, 4, 8, 8, 6, 16, 2};
static_assert(std::size(kOpWeights) == size_t(Op::Count) && std::size(kOpNames) == size_t(Op::Count));

struct Instance {
  int owner = 0;  // the host thread that makes, loads, runs and frees it
  // Other threads only pause it, holding this shared; its owner holds it
  // alone to free the handle or put a new one in its place.
  std::shared_mutex handleLock;
  ORBEL_cpu *cpu = nullptr;
  Output output;
  int program = -1;      // loaded; -1: none yet
  bool checked = false;  // its run reached exit and was checked; nothing more until a load or reset
  std::array<uint8_t, kOpHistory> history{};
  int historyCount = 0;
};

struct Totals {
  std::atomic<uint64_t> operations{0};
  std::atomic<uint64_t> finished{0};  // runs checked at their exit
  std::atomic<uint64_t> stops{0};     // stops whose output was checked as a prefix
  std::atomic<uint64_t> frees{0};
};

class Storm {
 public:
  Storm(const std::vector<Program> &programs, uint64_t seed, std::chrono::steady_clock::duration length)
      : programs_(programs), seed_(seed), length_(length), instances_(kInstances) {
    for (int32_t e = 0; e < ORBEL_enginecount(); ++e) engines_.push_back(ORBEL_enginename(e));
  }

  void Run() {
    std::vector<std::thread> threads;
    const auto until = std::chrono::steady_clock::now() + length_;
    for (int t = 0; t < kHostThreads; ++t) threads.emplace_back([this, t, until] { Drive(t, until); });
    for (std::thread &thread : threads) thread.join();
  }

  const std::vector<std::string> &Failures() const { return failures_; }
  const Totals &Counts() const { return totals_; }

 private:
  void Drive(int thread, std::chrono::steady_clock::time_point until) {
    std::mt19937_64 random(seed_ + uint64_t(thread));
    // This thread's share of the instances.
    std::vector<Instance *> instances;
    for (int i = thread; i < kInstances; i += kHostThreads) {
      instances_[size_t(i)].owner = thread;
      Make(instances_[size_t(i)], random);
      instances.push_back(&instances_[size_t(i)]);
    }
    std::discrete_distribution<int> pick(std::begin(kOpWeights), std::end(kOpWeights));
    while (std::chrono::steady_clock::now() < until && !Failed()) {
      Instance &instance = *instances[random() % instances.size()];
      const Op op = static_cast<Op>(pick(random));
      Apply(instance, op, random);
      instance.history[size_t(instance.historyCount++ % kOpHistory)] = uint8_t(op);
      totals_.operations++;
      Check(instance);
    }
    for (Instance *instance : instances) {
      // The last look at every instance, then its end in whatever state.
      Check(*instance);
      Free(*instance);
    }
  }

  void Make(Instance &instance, std::mt19937_64 &random) {
    ORBEL_cpu *cpu = ORBEL_new();
    instance.output.Clear();
    instance.program = -1;
    instance.checked = false;
    if (cpu != nullptr) {
      ORBEL_setuserdata(cpu, &instance.output);
      ORBEL_addioporthandler(cpu, 0, Record);
      ORBEL_setengine(cpu, engines_[random() % engines_.size()]);
    }
    std::unique_lock lock(instance.handleLock);
    instance.cpu = cpu;
  }

  void Free(Instance &instance) {
    std::unique_lock lock(instance.handleLock);
    ORBEL_free(instance.cpu);
    instance.cpu = nullptr;
  }

  // Another thread's instance, whatever its owner is doing with it.
  void PauseAnother(std::mt19937_64 &random) {
    Instance &other = instances_[random() % instances_.size()];
    std::shared_lock lock(other.handleLock, std::try_to_lock);
    if (lock.owns_lock() && other.cpu != nullptr) ORBEL_pause(other.cpu);
  }

  void Load(Instance &instance, int program) {
    instance.program = program;
    instance.output.Clear();
    instance.checked = false;
  }

  void Apply(Instance &instance, Op op, std::mt19937_64 &random) {
    ORBEL_cpu *cpu = instance.cpu;
    if (cpu == nullptr) return Make(instance, random);
    const int program = int(random() % programs_.size());
    const Program &chosen = programs_[size_t(program)];
    switch (op) {
      case Op::SetCode:
        // Stops any run first; the handler is not called once it returns.
        ORBEL_setcode(cpu, chosen.image.data(), int32_t(chosen.image.size()));
        return Load(instance, program);
      case Op::TrySetCode:
        if (ORBEL_trysetcode(cpu, chosen.image.data(), int32_t(chosen.image.size())) != 1)
          return Fail(instance, "a valid image was refused");
        return Load(instance, program);
      case Op::TryCut:
        if (ORBEL_trysetcode(cpu, chosen.cut.data(), int32_t(chosen.cut.size())) != 0)
          Fail(instance, "a cut image was loaded");
        return;
      // A start, resume or step after an exit goes on past it: the exit is
      // checked first, while nothing can run.
      case Op::Start:
        if (Settled(instance)) ORBEL_start(cpu);
        return;
      case Op::Pause:
        ORBEL_pause(cpu);
        return;
      case Op::PauseAnother:
        return PauseAnother(random);
      case Op::Resume:
        if (Settled(instance)) ORBEL_resume(cpu);
        return;
      case Op::Reset:
        ORBEL_reset(cpu);
        instance.output.Clear();
        instance.checked = false;
        return;
      case Op::Budget:
        // Half of them remove the budget, so that stopped runs go on.
        ORBEL_setbudget(cpu, random() % 2 == 0 ? 0 : 1 + random() % 30000);
        return;
      case Op::Step:
        for (int n = int(random() % 24); n > 0 && Settled(instance) && ORBEL_step(cpu) == 1; --n) {
        }
        return;
      case Op::SetEngine:
        ORBEL_setengine(cpu, engines_[random() % engines_.size()]);
        return;
      case Op::Wait:
        ORBEL_wait(cpu, int32_t(random() % 4));
        return;
      case Op::Free:
        Free(instance);
        totals_.frees++;
        return Make(instance, random);
      case Op::Count:
        return;
    }
  }

  // Whether the instance is stopped, after checking it: it stays so until
  // this thread starts it (the other threads only pause it).
  bool Settled(Instance &instance) {
    if (ORBEL_wait(instance.cpu, 0) != 1) return false;
    Check(instance);
    return true;
  }

  // While the instance is stopped, its output so far is a prefix of its
  // program's; at an exit, the whole of it.
  void Check(Instance &instance) {
    if (instance.cpu == nullptr || instance.program < 0 || instance.checked) return;
    if (ORBEL_wait(instance.cpu, 0) != 1) return;  // running: the handler may be writing
    ORBEL_runinfo info{};
    if (ORBEL_getruninfo(instance.cpu, &info) != 1) return Fail(instance, "no run info");
    const Program &program = programs_[size_t(instance.program)];
    const Output &output = instance.output;
    const uint64_t kept = std::min<uint64_t>(output.count, kKeptValues);
    for (uint64_t i = 0; i < kept; ++i) {
      const uint32_t expected = program.endless ? uint32_t(i) : i < program.output.size() ? program.output[i] : 0;
      if ((!program.endless && i >= program.output.size()) || output.values[i] != expected)
        return Fail(instance, "output value " + std::to_string(i) + " is " + std::to_string(output.values[i]));
    }
    totals_.stops++;
    switch (info.reason) {
      case ORBEL_END_EXIT:
        if (program.endless) return Fail(instance, "the endless program exited");
        if (output.count != program.output.size())
          return Fail(instance, "exited after " + std::to_string(output.count) + " values");
        if (info.exitValue != program.exitValue)
          return Fail(instance, "exit value " + std::to_string(info.exitValue));
        instance.checked = true;
        totals_.finished++;
        return;
      case ORBEL_END_NONE:
      case ORBEL_END_PAUSED:
      case ORBEL_END_BUDGET:
      case ORBEL_END_RESET:
      case ORBEL_END_STEP:
        return;
      default:
        return Fail(instance, std::string("the run ended with ") + ORBEL_endreasonname(info.reason));
    }
  }

  void Fail(Instance &instance, const std::string &what) {
    std::string report = what;
    if (instance.program >= 0) report += " (program " + programs_[size_t(instance.program)].name + ")";
    report += " on " + std::string(instance.cpu != nullptr ? ORBEL_getengine(instance.cpu) : "no instance");
    report += ", host thread " + std::to_string(instance.owner) + " seed " + std::to_string(seed_ + uint64_t(instance.owner));
    report += "; last operations:";
    for (int k = std::max(0, instance.historyCount - kOpHistory); k < instance.historyCount; ++k)
      report += std::string(" ") + kOpNames[instance.history[size_t(k % kOpHistory)]];
    instance.checked = true;  // one report per run
    std::lock_guard lock(failuresLock_);
    failures_.push_back(report);
    failed_ = true;
  }

  bool Failed() const { return failed_.load(std::memory_order_relaxed); }

  const std::vector<Program> &programs_;
  const uint64_t seed_;
  const std::chrono::steady_clock::duration length_;
  std::vector<const char *> engines_;
  std::vector<Instance> instances_;
  Totals totals_;
  std::mutex failuresLock_;
  std::vector<std::string> failures_;
  std::atomic<bool> failed_{false};
};

uint64_t EnvironmentNumber(const char *name, uint64_t otherwise) {
  const char *text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

TEST(Storm, AThousandInstancesFromSixteenThreads) {
  const std::vector<Program> programs = MakePrograms();
  ASSERT_FALSE(HasFailure());
  // By default 6 s and 2 s more a core, at most 30 s; the full storm runs
  // for minutes.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const uint64_t seconds = EnvironmentNumber("ORBEL_STORM_SECONDS", std::min<uint64_t>(30, 6 + 2 * cores));
  const uint64_t seed = EnvironmentNumber("ORBEL_STORM_SEED", 1);
  Storm storm(programs, seed, std::chrono::seconds(seconds));
  storm.Run();
  const Totals &counts = storm.Counts();
  std::printf("storm: %llu s, base seed %llu: %llu operations, %llu stops checked, %llu runs to their exit, %llu frees\n",
              (unsigned long long)seconds, (unsigned long long)seed, (unsigned long long)counts.operations.load(),
              (unsigned long long)counts.stops.load(), (unsigned long long)counts.finished.load(),
              (unsigned long long)counts.frees.load());
  for (const std::string &failure : storm.Failures()) ADD_FAILURE() << failure;
  EXPECT_GT(counts.finished.load(), 0u) << "no run reached its exit: nothing was checked whole";
}

}  // namespace
