// Calls from the engines into the host and the array table, on every engine
// against the reference engine: port handlers that change every register
// the machine's calling convention lets them change, ports without a
// handler and selections outside the port range; a handler that traps, one
// that tries to pause, reset or load code into its own instance, one
// replaced from another thread while the program runs; arrays made and
// freed (handles reused) at the array table's limits and under memory
// limits that stacks and arrays compete for.
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <orbel/orbelrt_ext.h>

#include "engine_harness.h"
#include "lifecycle.h"
#include "memory_limit.h"
#include "program_build.h"

namespace orbelrt::enginetest {
namespace {

// Every contender (with fewer VM registers in machine registers, too), with
// and without a budget, against the reference engine.
void OnEveryEngine(const std::vector<uint8_t> &image, const std::string &what, const RunOptions &base = {}) {
  for (uint64_t budget : {uint64_t{0}, uint64_t{1} << 40}) {
    RunOptions options = base;
    options.budget = budget;
    const Outcome want = RunOn(kReference, image, options);
    for (const Contender &contender : Contenders(kCachedRegisters))
      ExpectSame(want, RunOn(contender, image, options),
                 what + " on " + contender.name + (budget ? " with a budget" : ""));
  }
}

// The logging handler, then every general register the calling convention
// lets a callee change, and every SSE register, set to garbage.
void ClobberingHandler(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  LoggingPortHandler(cpu, port, direction, r1, r2, r3);
#if defined(__x86_64__)
  asm volatile(
      "mov $0x5A5A5A5A, %%eax\n\tmovd %%eax, %%xmm0\n\tpshufd $0, %%xmm0, %%xmm0\n\t"
      "movaps %%xmm0, %%xmm1\n\tmovaps %%xmm0, %%xmm2\n\tmovaps %%xmm0, %%xmm3\n\tmovaps %%xmm0, %%xmm4\n\t"
      "movaps %%xmm0, %%xmm5\n\tmovaps %%xmm0, %%xmm6\n\tmovaps %%xmm0, %%xmm7\n\tmovaps %%xmm0, %%xmm8\n\t"
      "movaps %%xmm0, %%xmm9\n\tmovaps %%xmm0, %%xmm10\n\tmovaps %%xmm0, %%xmm11\n\tmovaps %%xmm0, %%xmm12\n\t"
      "movaps %%xmm0, %%xmm13\n\tmovaps %%xmm0, %%xmm14\n\tmovaps %%xmm0, %%xmm15\n\t"
      "mov $-1, %%rcx\n\tmov $-1, %%rdx\n\tmov $-1, %%rsi\n\tmov $-1, %%rdi\n\t"
      "mov $-1, %%r8\n\tmov $-1, %%r9\n\tmov $-1, %%r10\n\tmov $-1, %%r11"
      :
      :
      : "rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5",
        "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "cc");
#endif
}

// A loop that keeps many integer and float registers and both stacks busy
// around port calls: `in` writes its cells, `out` reads three, port 11 has
// no handler, and a selection beyond 254 keeps port 10.
constexpr char kPortLoop[] = R"(
var {[i], [a], [b], [c], [e], [g], [h], [k], [m], [p], [x], [y], [z]}
set f[y] 0.25
set f[x] 1.5
set u[p] 300
loop:
  add u[a] u[i]
  bxor u[b] u[a]
  add u[c] u[b]
  siop 9
  in u[e] u[g]
  add u[h] u[e]
  add u[k] u[g]
  add f[x] f[y]
  mul f[z] f[x]
  siop 10
  siop u[p]
  out u[a] u[h] u[k]
  out f[z]
  siop 11
  in u[m]
  push u[a]
  call l[twice]
  pop u[m]
  add u[c] u[m]
  inc u[i]
  cmp 300
  jl u[i] l[loop]
siop 10
out u[c]
exit 0
twice:
  pop u[g]
  add u[g] u[g]
  push u[g]
  ret 0
)";

TEST(EngineHostCalls, PortHandlersChangingEveryCallerSavedRegister) {
  struct Case {
    const char *what;
    ORBEL_porthandler handler;
  };
  for (const Case &c : {Case{"logging handler", LoggingPortHandler}, Case{"clobbering handler", ClobberingHandler}}) {
    RunOptions options;
    options.prepare = [&c](VirtualCpu &cpu) {
      for (int port = 0; port < kPortCount; ++port) SetPortHandler(cpu, port, c.handler);
      SetPortHandler(cpu, 11, nullptr);
    };
    OnEveryEngine(SourceImage(kPortLoop), c.what, options);
  }
}

// Arrays made in a loop, each as long as the loop count, half of them
// freed at once (so that their slots are reused), while the data stack
// grows: under a memory limit the stack and the arrays compete, and an anew
// that does not fit gives the handle 0.
constexpr char kArrayLoop[] = R"(
var {[i], [h], [v], [sum], [freed], [last], [n], [fails]}
loop:
  push u[i]
  push u[i]
  push u[i]
  push u[i]
  push u[i]
  push u[i]
  push u[i]
  push u[i]
  shl u[n] u[i] 3
  anew u[h] u[n]
  cmp 0
  jne u[h] l[made]
  inc u[fails]
made:
  aset u[h] u[i] 0
  aget u[h] u[v] 0
  add u[sum] u[v]
  add u[sum] u[h]
  set u[last] u[h]
  band u[freed] u[i] 1
  cmp 0
  je u[freed] l[kept]
  afree u[h]
  afree u[h]
kept:
  anew u[v] 0
  afree u[v]
  inc u[i]
  cmp 400
  jl u[i] l[loop]
pop u[v]
anew u[h] u[v]
exit 0
)";

TEST(EngineHostCalls, ArraysMadeAndFreedUnderMemoryLimits) {
  // The register file alone takes 1,020 bytes.
  for (uint64_t limit : {uint64_t{0}, uint64_t{1024}, uint64_t{2048}, uint64_t{6000}, uint64_t{40000}, uint64_t{400000}}) {
    RunOptions options;
    options.prepare = [limit](VirtualCpu &cpu) { SetMemoryLimit(cpu, limit); };
    OnEveryEngine(SourceImage(kArrayLoop), "memory limit " + std::to_string(limit), options);
  }
}

TEST(EngineHostCalls, ArrayTableLimits) {
  struct Case {
    const char *what;
    std::string source;
  };
  const Case cases[] = {
      {"one array more than the table holds", R"(
var {[i], [h], [n]}
loop:
  anew u[h] 0
  add u[n] u[h]
  inc u[i]
  cmp )" + std::to_string(kMaxLiveArrays + 1) + R"(
  jl u[i] l[loop]
exit 0
)"},
      {"one element more than the table holds", R"(
var {[h], [g], [f]}
anew u[h] )" + std::to_string(kMaxArrayElements) + R"(
anew u[g] 1
afree u[h]
anew u[f] 1
afree u[f]
)"},
  };
  for (const Case &c : cases) {
    const std::vector<uint8_t> image = SourceImage(c.source);
    const Outcome want = RunOn(kReference, image);
    for (const Contender &contender : Contenders()) ExpectSame(want, RunOn(contender, image), c.what + std::string(" on ") + contender.name);
  }
}

// ---- handlers on instances of their own (worker threads) -------------------

std::vector<std::string> EngineNames() {
  std::vector<std::string> names;
  for (int i = 0; i < ORBEL_enginecount(); ++i) names.push_back(ORBEL_enginename(i));
  return names;
}

// What a finished run leaves that a handler test compares.
struct End {
  ORBEL_runinfo info{};
  std::vector<uint32_t> registers;
  bool operator==(const End &other) const {
    return info.state == other.info.state && info.reason == other.info.reason && info.pc == other.info.pc &&
           info.exitValue == other.info.exitValue && registers == other.registers;
  }
};

End RunToEnd(ORBEL_cpu *cpu) {
  EXPECT_EQ(ORBEL_wait(cpu, 60000), 1);
  End end;
  EXPECT_EQ(ORBEL_getruninfo(cpu, &end.info), 1);
  end.registers.resize(16);
  EXPECT_EQ(ORBEL_getregisters(cpu, 0, 16, end.registers.data()), 1);
  return end;
}

std::string Describe(const End &end) {
  std::ostringstream text;
  text << "reason " << end.info.reason << " pc " << end.info.pc << " value " << end.info.exitValue << " registers";
  for (uint32_t r : end.registers) text << " " << r;
  return text.str();
}

// Port 1 counts calls into its first cell; every call is numbered in the
// instance's user data.
constexpr char kCountingLoop[] = R"(
var {[i], [n], [a], [b]}
siop 1
loop:
  add u[a] u[i]
  in u[n]
  add u[b] u[n]
  inc u[i]
  cmp 1000
  jl u[i] l[loop]
exit 0
)";

struct HandlerHost {
  std::atomic<uint32_t> calls{0};
  uint32_t trapAt = 0;  // 0: never
  std::vector<uint8_t> otherImage;
  std::vector<int32_t> refusals;  // what the calls on the own instance returned
};

void TrappingHandler(ORBEL_cpu *cpu, int32_t, int32_t, uint32_t *r1, uint32_t *, uint32_t *) {
  auto *host = static_cast<HandlerHost *>(ORBEL_getuserdata(cpu));
  const uint32_t call = ++host->calls;
  *r1 = call * 3;
  if (call == host->trapAt) ORBEL_trap(cpu, 77 + call);
}

void SelfCallingHandler(ORBEL_cpu *cpu, int32_t, int32_t, uint32_t *r1, uint32_t *, uint32_t *) {
  auto *host = static_cast<HandlerHost *>(ORBEL_getuserdata(cpu));
  const uint32_t call = ++host->calls;
  *r1 = call;
  if (call % 250 != 1) return;
  host->refusals.push_back(ORBEL_pause(cpu));
  host->refusals.push_back(ORBEL_start(cpu));
  host->refusals.push_back(ORBEL_resume(cpu));
  host->refusals.push_back(ORBEL_isrunning(cpu));
  ORBEL_reset(cpu);
  ORBEL_setcode(cpu, host->otherImage.data(), static_cast<int32_t>(host->otherImage.size()));
}

End RunWithHandler(const std::string &engine, ORBEL_porthandler handler, HandlerHost &host,
                   const std::vector<uint8_t> &image) {
  ORBEL_cpu *cpu = ORBEL_new();
  EXPECT_NE(cpu, nullptr);
  EXPECT_EQ(ORBEL_setengine(cpu, engine.c_str()), 1);
  ORBEL_setuserdata(cpu, &host);
  ORBEL_addioporthandler(cpu, 1, handler);
  ORBEL_setcode(cpu, image.data(), static_cast<int32_t>(image.size()));
  EXPECT_EQ(ORBEL_start(cpu), 1);
  const End end = RunToEnd(cpu);
  ORBEL_free(cpu);
  return end;
}

TEST(EngineHostCalls, ATrapStopsRightAfterItsInstruction) {
  const std::vector<uint8_t> image = SourceImage(kCountingLoop);
  for (uint32_t trapAt : {1u, 2u, 517u, 1000u}) {
    HandlerHost reference;
    reference.trapAt = trapAt;
    const End want = RunWithHandler("reference", TrappingHandler, reference, image);
    EXPECT_EQ(want.info.reason, ORBEL_END_TRAP);
    EXPECT_EQ(want.info.exitValue, 77 + trapAt);
    for (const std::string &engine : EngineNames()) {
      HandlerHost host;
      host.trapAt = trapAt;
      const End got = RunWithHandler(engine, TrappingHandler, host, image);
      EXPECT_EQ(Describe(got), Describe(want)) << engine << ", trap at call " << trapAt;
      EXPECT_EQ(host.calls.load(), trapAt) << engine;
    }
  }
}

TEST(EngineHostCalls, CallsOnItsOwnInstanceFromAHandlerAreRefused) {
  const std::vector<uint8_t> image = SourceImage(kCountingLoop);
  const std::vector<uint8_t> other = SourceImage("exit 5\n");
  HandlerHost reference;
  reference.otherImage = other;
  const End want = RunWithHandler("reference", SelfCallingHandler, reference, image);
  EXPECT_EQ(want.info.reason, ORBEL_END_EXIT);
  // pause, start and resume refused; the instance is running.
  EXPECT_EQ(reference.refusals, (std::vector<int32_t>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}));
  for (const std::string &engine : EngineNames()) {
    HandlerHost host;
    host.otherImage = other;
    const End got = RunWithHandler(engine, SelfCallingHandler, host, image);
    EXPECT_EQ(Describe(got), Describe(want)) << engine;
    EXPECT_EQ(host.refusals, reference.refusals) << engine;
  }
}

// Port 1's handler, on its 300th call, has another thread install a second
// handler and waits for it: the very next call must reach the new one.
struct SwapHost {
  ORBEL_cpu *cpu = nullptr;
  std::atomic<uint32_t> firstCalls{0}, secondCalls{0};
};
SwapHost *swapHost = nullptr;

void SecondHandler(ORBEL_cpu *, int32_t, int32_t, uint32_t *r1, uint32_t *, uint32_t *) {
  *r1 = 1000 + ++swapHost->secondCalls;
}

void FirstHandler(ORBEL_cpu *cpu, int32_t, int32_t, uint32_t *r1, uint32_t *, uint32_t *) {
  *r1 = ++swapHost->firstCalls;
  if (swapHost->firstCalls == 300) std::thread([cpu] { ORBEL_addioporthandler(cpu, 1, SecondHandler); }).join();
}

TEST(EngineHostCalls, AHandlerReplacedFromAnotherThreadDuringARun) {
  const std::vector<uint8_t> image = SourceImage(kCountingLoop);
  std::vector<End> ends;
  for (const std::string &engine : EngineNames()) {
    SwapHost host;
    swapHost = &host;
    host.cpu = ORBEL_new();
    ASSERT_NE(host.cpu, nullptr);
    EXPECT_EQ(ORBEL_setengine(host.cpu, engine.c_str()), 1);
    ORBEL_addioporthandler(host.cpu, 1, FirstHandler);
    ORBEL_setcode(host.cpu, image.data(), static_cast<int32_t>(image.size()));
    EXPECT_EQ(ORBEL_start(host.cpu), 1);
    ends.push_back(RunToEnd(host.cpu));
    ORBEL_free(host.cpu);
    swapHost = nullptr;
    EXPECT_EQ(host.firstCalls.load(), 300u) << engine;
    EXPECT_EQ(host.secondCalls.load(), 700u) << engine;
    EXPECT_EQ(Describe(ends.back()), Describe(ends.front())) << engine;
  }
}

}  // namespace
}  // namespace orbelrt::enginetest
