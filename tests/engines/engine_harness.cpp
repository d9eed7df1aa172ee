/*
 * Runs a program image on a chosen engine and turns what can be seen of the run into an Outcome:
 * the port traffic, the console output and the final machine state. RunOn applies the contender's
 * limits, builds a Rig around a fresh CPU, runs it as often as its options ask and lets Observe
 * collect the result. While the program runs, LoggingPortHandler records each port call in the log
 * that the CPU's userData points to. Differences then compares two Outcomes and describes where
 * they part, and ExpectSame makes that a test failure.
 */
#include "engine_harness.h"

#include <algorithm>
#include <sstream>

#include "console.h"
#include "console_ports.h"
#include "engine.h"
#include "lifecycle.h"
#include "memory_file.h"
#ifdef ORBEL_HAVE_JIT
#include "jit_state.h"
#endif

namespace orbelrt::enginetest {
namespace {

// The settings a contender may run with: the JIT translating every place on
// first entry (as it comes, it runs places on the reference engine until
// they are hot, so both tiers and the moves between them are compared), and
// with fewer VM registers in
// machine registers (so that the paths addressing the register file run),
// and with its machine code capped (so that the run goes on in the
// reference engine from wherever translation stopped: a cap a little above
// one region, then one below the first).
struct Setting {
  const char *engine;
  const char *name;
  // Matched against the caller's mask in Contenders; a kPlain setting is listed whatever the mask.
  Variations variation;
#ifdef ORBEL_HAVE_JIT
  JitLimits limits;
#endif
};
#ifdef ORBEL_HAVE_JIT
// Fields an entry doesn't name keep their JitLimits defaults, so each entry states hotVisits
// itself.
const Setting kSettings[] = {
    {"jit", "translated on first entry", kPlain, {.hotVisits = 1}},
    {"jit", "2 + 2 cached registers", kCachedRegisters, {.gp = 2, .xmm = 2, .hotVisits = 1}},
    {"jit", "no cached registers", kCachedRegisters, {.gp = 0, .xmm = 0, .hotVisits = 1}},
    {"jit", "24 KiB of machine code", kCodeCaps, {.codeCap = size_t{24} << 10, .hotVisits = 1}},
    {"jit", "4 KiB of machine code", kCodeCaps, {.codeCap = 4096, .hotVisits = 1}},
};
#else
const Setting kSettings[1] = {{"", "", kPlain}};  // none without the JIT
#endif

// The contender's setting while it lives.
class Configured {
 public:
  explicit Configured(const Contender &contender) : setting_(contender.setting) {
#ifdef ORBEL_HAVE_JIT
    // Limits() is shared by the whole process, so the old value is saved here and put back by the
    // destructor. A setting of -1 leaves it untouched.
    if (setting_ >= 0) {
      saved_ = Limits();
      Limits() = kSettings[setting_].limits;
    }
#endif
  }
  ~Configured() {
#ifdef ORBEL_HAVE_JIT
    if (setting_ >= 0) Limits() = saved_;
#endif
  }
  Configured(const Configured &) = delete;
  Configured &operator=(const Configured &) = delete;

 private:
  int setting_;
#ifdef ORBEL_HAVE_JIT
  JitLimits saved_;
#endif
};

// "port 4 in: 0 - - -> 7 - -".
std::string DescribeCall(const std::vector<uint64_t> &traffic, size_t call) {
  // A call takes seven words: port and direction packed into one, the three cells before the call,
  // then the three after it.
  const size_t at = call * kTrafficPerCall;
  // Reached when one log ends before the other.
  if (at + kTrafficPerCall > traffic.size()) return "(none)";
  std::ostringstream text;
  // A cell holds 32 bits, so the 64-bit all-ones word can only mean that no register was passed.
  const auto cell = [&](size_t i) { return traffic[i] == ~uint64_t{0} ? std::string("-") : std::to_string(traffic[i]); };
  text << "port " << (traffic[at] >> 8) << ((traffic[at] & 0xFF) == ORBEL_PORT_IN ? " in:" : " out:");
  for (size_t i = 1; i <= 3; ++i) text << ' ' << cell(at + i);
  text << " ->";
  for (size_t i = 4; i <= 6; ++i) text << ' ' << cell(at + i);
  return text.str();
}

}  // namespace

struct Rig::Impl {
  explicit Impl(const std::string &input) : in(input), out("") {}
  orbeltest::MemoryFile in, out;
  PortLog log;
};

void LoggingPortHandler(ORBEL_cpu *handle, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2,
                        uint32_t *r3) {
  // The cells are logged both before and after the call is served, so a wrong operand passed in
  // and a wrong value handed back both show up.
  auto *log = static_cast<PortLog *>(CpuOf(handle)->userData.load());
  log->traffic.push_back((uint64_t(port) << 8) | uint64_t(direction));
  for (uint32_t *cell : {r1, r2, r3}) log->traffic.push_back(cell ? *cell : ~uint64_t{0});
  ++log->calls;
  bool console = false;
  for (const orbeltool::ConsolePort &entry : orbeltool::kConsolePorts)
    if (entry.port == port && log->console != nullptr) console = true;
  if (console) {
    orbeltool::ConsolePortCall(*log->console, port, direction, r1, r2, r3);
  } else if (direction == ORBEL_PORT_IN) {
    // Made-up input depends only on the number of calls so far, so engines making the same calls
    // read the same values. The product wraps at 32 bits: call 1 gives 2654435761, call 2 gives
    // 1013904226.
    for (uint32_t *cell : {r1, r2, r3})
      if (cell) *cell = log->calls * 2654435761u;
  }
  for (uint32_t *cell : {r1, r2, r3}) log->traffic.push_back(cell ? *cell : ~uint64_t{0});
}

std::vector<EngineChoice> AvailableEngines() {
  int count = 0;
  const Engine *engines = Engines(&count);
  std::vector<EngineChoice> out;
  for (int i = 0; i < count; ++i)
    if (engines[i].available()) out.push_back({i, engines[i].name});
  return out;
}

std::vector<Contender> Contenders(unsigned variations) {
  std::vector<Contender> out;
  for (const EngineChoice &engine : AvailableEngines()) {
    // The engine at index 0 is never listed as a contender.
    if (engine.index == 0) continue;
    // Each engine first runs with the limits as they stand, which -1 selects.
    out.push_back({engine.index, engine.name, -1});
    for (int s = 0; s < int(std::size(kSettings)); ++s)
      if ((kSettings[s].variation == kPlain || (variations & kSettings[s].variation) != 0) && std::string(kSettings[s].engine) == engine.name)
        out.push_back({engine.index, std::string(engine.name) + ", " + kSettings[s].name, s});
  }
  return out;
}

Rig::Rig(const std::vector<uint8_t> &image, const std::string &input) : impl_(new Impl(input)) {
  // The console works on the descriptors of the two memory files, so those must exist first and
  // outlive it; the destructor deletes it before impl_.
  impl_->log.console = new orbeltool::Console(impl_->in.fd(), impl_->out.fd());
  cpu_.userData.store(&impl_->log);
  for (int port = 0; port < kPortCount; ++port) SetPortHandler(cpu_, port, LoggingPortHandler);
  LoadImage(cpu_, image.data(), image.size());
}

Rig::~Rig() {
  delete impl_->log.console;
  delete impl_;
}

bool Rig::Use(int engine) { return SelectEngine(cpu_, engine); }

void Rig::RunOnce() {
  // Cleared so that the end reported is this run's and not an earlier one's.
  cpu_.lastEnd = RunEnd{};
  RunProgram(cpu_);
}

void Rig::Run(uint64_t budget) {
  // A budget of 0 means no budget at all, not a budget of no instructions.
  cpu_.budgetSet = budget != 0;
  cpu_.budget = budget;
  RunOnce();
  // A stop request left by this run would otherwise still be set at the next one.
  cpu_.stopRequested.store(false);
}

Outcome Rig::Observe() const {
  // Output still buffered in the console would be missing from the memory file.
  impl_->log.console->Flush();
  Outcome o;
  o.state = CaptureState(cpu_);
  o.traffic = impl_->log.traffic;
  o.output = impl_->out.ReadAll();
  return o;
}

Outcome RunOn(const Contender &contender, const std::vector<uint8_t> &image, const RunOptions &options) {
  // Declared before the rig, so the limits are restored only after the CPU is gone.
  const Configured configured(contender);
  Rig rig(image, options.input);
  EXPECT_TRUE(rig.Use(contender.engine)) << contender.name;
  VirtualCpu &cpu = rig.cpu();
  cpu.budgetSet = options.budget != 0;
  cpu.budget = options.budget;
  if (options.prepare) options.prepare(cpu);
  bool finished = false;
  // Each pass counts towards maxRuns, whether again or afterStop asked for it. If the passes run
  // out, finished stays false.
  for (uint32_t run = 0; run < options.maxRuns; ++run) {
    rig.RunOnce();
    if (!cpu.stopRequested.load()) {
      if (options.again && options.again(cpu)) continue;
      finished = true;
      break;
    }
    cpu.stopRequested.store(false);
    const Contender *next = options.afterStop ? options.afterStop(cpu, static_cast<int>(run)) : nullptr;
    if (next == nullptr) break;
    // Only the engine changes here: the limits of the first contender stay in force, and so does
    // the CPU's state.
    EXPECT_TRUE(rig.Use(next->engine)) << next->name;
  }
  Outcome outcome = rig.Observe();
  outcome.finished = finished;
  return outcome;
}

Outcome RunOn(const Contender &contender, const std::vector<uint8_t> &image, const std::string &input,
              uint64_t budget) {
  RunOptions options;
  options.input = input;
  options.budget = budget;
  return RunOn(contender, image, options);
}

bool EndedByItself(uint8_t endReason) {
  return endReason == ORBEL_END_PROGRAM || endReason == ORBEL_END_EXIT || endReason == ORBEL_END_CALL_STACK_FULL ||
         endReason == ORBEL_END_DATA_STACK_FULL;
}

std::string Differences(const Outcome &want, const Outcome &got) {
  std::ostringstream text;
  if (want.finished != got.finished)
    text << (want.finished ? "finished" : "stopped") << " and " << (got.finished ? "finished" : "stopped") << "\n";
  text << StateDifferences(want.state, got.state);
  if (want.traffic != got.traffic) {
    size_t call = 0;
    // Compares whole calls and stops at the end of the shorter log. With three calls against two
    // equal ones, call ends at 2 and the second log is described as "(none)".
    while ((call + 1) * kTrafficPerCall <= want.traffic.size() && (call + 1) * kTrafficPerCall <= got.traffic.size() &&
           std::equal(want.traffic.begin() + call * kTrafficPerCall, want.traffic.begin() + (call + 1) * kTrafficPerCall,
                      got.traffic.begin() + call * kTrafficPerCall))
      ++call;
    text << "port traffic: " << want.traffic.size() / kTrafficPerCall << " and " << got.traffic.size() / kTrafficPerCall
         << " calls, first difference at call " << call << ": " << DescribeCall(want.traffic, call) << " and "
         << DescribeCall(got.traffic, call) << "\n";
  }
  if (want.output != got.output) {
    // Given both ends, mismatch stops at the shorter output: "ab" against "abc" differ at byte 2.
    const auto first = std::mismatch(want.output.begin(), want.output.end(), got.output.begin(), got.output.end());
    text << "console output: " << want.output.size() << " and " << got.output.size()
         << " bytes, first difference at byte " << (first.first - want.output.begin()) << "\n";
  }
  return text.str();
}

void ExpectSame(const Outcome &want, const Outcome &got, const std::string &what) {
  EXPECT_EQ(Differences(want, got), "") << what;
}

}  // namespace orbelrt::enginetest
